/** The bank-file imports join the page: the frame's "importOfx" flow for handed-in files. */
import { registerExtensions } from '../frame/extensions';
import { importOfx } from './ofxFlow';

export function registerBankFileFlows(): void {
  registerExtensions({ importOfx: async (path: string) => (await importOfx(path)) ?? '' });
}
