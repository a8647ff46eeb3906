/**
 * Flows that the frame starts but other subsystems carry out: the QIF and OFX imports, the
 * new-account dialog and the text-fix dialog. Each subsystem registers its flow here when it
 * joins the page; until then the frame says plainly that the flow is not in this build.
 */

export interface Extensions {
  /**
   * The QIF import flow: `path` given (an opened file) or chosen by the flow itself; `notice`
   * puts a text in the status line (null clears it).
   */
  importQif?: (path: string | null, defaultAccount: string | null, notice: (text: string | null) => void) => Promise<void>;
  /** The OFX import flow on one file; resolves with the result text. */
  importOfx?: (path: string) => Promise<string>;
  /** Opens the new-account dialog; resolves with the new account's id, or null when cancelled. */
  newAccount?: () => Promise<string | null>;
}

const registered: Extensions = {};

/** Registers flows; returns the function that removes them again. */
export function registerExtensions(flows: Extensions): () => void {
  Object.assign(registered, flows);
  return () => {
    for (const key of Object.keys(flows) as (keyof Extensions)[]) {
      if (registered[key] === flows[key]) delete registered[key];
    }
  };
}

/** The flow registered under `name`, or the failure text of one that is missing. */
export function extension<K extends keyof Extensions>(name: K): NonNullable<Extensions[K]> {
  const flow = registered[name];
  if (flow) return flow as NonNullable<Extensions[K]>;
  const what: Record<keyof Extensions, string> = {
    importQif: 'QIF import',
    importOfx: 'OFX import',
    newAccount: 'The new-account dialog',
  };
  return (() => Promise.reject(`${what[name]} is not part of this build yet`)) as unknown as NonNullable<Extensions[K]>;
}
