/** Files the page writes through the program: the CSV exports of the registers and reports. */
import { errorText, invoke } from './invoke';

/**
 * Writes `text` to the file at `path`. Rejects with the program's reason after the path
 * ("/home/me/x.csv: No such file or directory (os error 2)"), so the message says which file.
 */
export async function writeTextFile(path: string, text: string): Promise<void> {
  try {
    await invoke('write_text_file', { path, text });
  } catch (e) {
    throw `${path}: ${errorText(e)}`;
  }
}
