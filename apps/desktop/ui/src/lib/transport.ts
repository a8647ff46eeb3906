/**
 * The one way to the native side. In the window the page talks to the shell through the web
 * view's script message handler; in page mode (`tessary --serve`) over HTTP with the token of
 * the address. Nothing else in the page knows which one runs.
 */

/** A JSON value as commands take and return it. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

type Listener = (payload: JsonValue) => void;

interface Bridge {
  postMessage(message: string): Promise<string>;
}

interface Envelope {
  ok: boolean;
  value?: JsonValue;
  error?: string;
}

const bridge: Bridge | undefined = (window as unknown as {
  webkit?: { messageHandlers?: { tessary?: Bridge } };
}).webkit?.messageHandlers?.tessary;

const token: string = new URLSearchParams(window.location.search).get('token') ?? '';

const eventListeners = new Map<string, Set<Listener>>();
const channelListeners = new Map<number, Listener>();
let nextChannel = 1;

/** Which transport runs: "window" (the web view) or "page" (HTTP). */
export const transportKind: 'window' | 'page' = bridge ? 'window' : 'page';

/**
 * Calls a native command. Resolves with its JSON result; rejects with its failure text (a
 * string), exactly as the native side wrote it.
 */
export async function invokeRaw(command: string, args: Record<string, JsonValue>): Promise<JsonValue> {
  if (bridge) return callBridge({ kind: 'invoke', command, args });
  let response: Response;
  try {
    response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tessary-Token': token },
      body: JSON.stringify(args),
    });
  } catch (e) {
    throw `The program does not answer: ${String(e)}`;
  }
  const text = await response.text();
  if (response.status === 200) return JSON.parse(text) as JsonValue;
  if (response.status === 422) throw JSON.parse(text) as string;
  throw `The program refused the call (${response.status})`;
}

/** Asks the window shell itself (dialogs). Only in the window. */
export async function callShell(request: Record<string, JsonValue>): Promise<JsonValue> {
  if (!bridge) throw 'no window shell in page mode';
  return callBridge({ kind: 'shell', ...request });
}

/** Listens to a native event ("open-file", "nav"); returns the function that stops listening. */
export function listen(event: string, listener: Listener): () => void {
  let set = eventListeners.get(event);
  if (!set) {
    set = new Set();
    eventListeners.set(event, set);
  }
  set.add(listener);
  ensureEventStream();
  return () => {
    set?.delete(listener);
  };
}

/** A channel for a command that reports progress; pass `argument` as the command's argument. */
export interface Channel {
  argument: string;
  close(): void;
}

/** Opens a channel whose messages go to `onMessage` until it is closed. */
export function openChannel(onMessage: Listener): Channel {
  const id = nextChannel++;
  channelListeners.set(id, onMessage);
  ensureEventStream();
  return { argument: `__CHANNEL__:${id}`, close: () => channelListeners.delete(id) };
}

// ---- private ----

async function callBridge(message: Record<string, JsonValue>): Promise<JsonValue> {
  const reply = await bridge!.postMessage(JSON.stringify(message));
  const envelope = JSON.parse(reply) as Envelope;
  if (envelope.ok) return envelope.value ?? null;
  throw envelope.error ?? 'unknown failure';
}

function deliverEvent(event: string, payload: JsonValue): void {
  for (const listener of eventListeners.get(event) ?? []) {
    try {
      listener(payload);
    } catch (e) {
      console.error(`listener of ${event} failed`, e);
    }
  }
}

function deliverChannel(channel: number, message: JsonValue): void {
  channelListeners.get(channel)?.(message);
}

let streamStarted = false;

function ensureEventStream(): void {
  if (streamStarted) return;
  streamStarted = true;
  if (bridge) {
    // The window shell calls these with evaluate_javascript.
    const hooks = window as unknown as {
      __tessaryEvent?: (event: string, payload: JsonValue) => void;
      __tessaryChannel?: (channel: number, message: JsonValue) => void;
    };
    hooks.__tessaryEvent = deliverEvent;
    hooks.__tessaryChannel = deliverChannel;
    return;
  }
  const source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
  source.onmessage = (message) => {
    let data: { event?: string; payload?: JsonValue; channel?: number; message?: JsonValue };
    try {
      data = JSON.parse(message.data);
    } catch {
      return;
    }
    if (typeof data.event === 'string') deliverEvent(data.event, data.payload ?? null);
    else if (typeof data.channel === 'number') deliverChannel(data.channel, data.message ?? null);
  };
}

// The window shell needs its hooks before the first event can arrive.
if (bridge) ensureEventStream();

/**
 * Opens an https web address in the desktop's browser (the window shell hands it to xdg-open); in
 * page mode, in a new tab. Other addresses are not opened. Resolves with null, or with what to
 * tell the user when nothing opened.
 */
export async function openAddress(address: string): Promise<string | null> {
  if (!/^https:\/\/[^\s]+$/.test(address)) return `${address} is not a web address Tessary opens`;
  if (bridge) {
    try {
      await callShell({ openAddress: address });
      return null;
    } catch (e) {
      return `Could not open ${address}: ${String(e)}`;
    }
  }
  // Without "noopener" the browser hands back the tab, so a blocked one can be told apart; the
  // new page is then cut off from this one by hand.
  const tab = window.open(address, '_blank');
  if (!tab) return `The browser did not open a new tab for ${address}. Allow pop-ups for this page, or open the address yourself.`;
  tab.opener = null;
  return null;
}

/** The maker's help pages; set by the build. */
declare const __TESSARY_SITE_BASE__: string;

/**
 * Opens a page of the maker's web site ("support.html"): in the window through its native
 * `command` (which opens the desktop's browser), in page mode in a new tab of this browser.
 * Rejects with what to tell the user when nothing opened.
 */
export async function openSitePage(page: string, command: string): Promise<void> {
  if (bridge) {
    const failed = await invokeRaw(command, {});
    if (typeof failed === 'string') throw failed;
    return;
  }
  const failed = await openAddress(__TESSARY_SITE_BASE__ + page);
  if (failed) throw failed;
}

/** The program's description, "Tessary {version} on Linux ({arch})"; set by the build. */
declare const __TESSARY_PROGRAM_DESCRIPTION__: string;

/** Percent-encodes every byte but A-Z, a-z, 0-9 and "-._~", as the program does. */
function percentEncode(text: string): string {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

/**
 * Opens the contact form with this program's description filled in: in the window through
 * `send_feedback` (which opens the desktop's browser), in page mode in a new tab of this browser.
 * Rejects with what to tell the user when nothing opened.
 */
export async function openFeedback(): Promise<void> {
  if (bridge) {
    const failed = await invokeRaw('send_feedback', {});
    if (typeof failed === 'string') throw failed;
    return;
  }
  const address = `${__TESSARY_SITE_BASE__}contact.html?topic=problem&app=${percentEncode(__TESSARY_PROGRAM_DESCRIPTION__)}`;
  const failed = await openAddress(address);
  if (failed) throw failed;
}
