/** The QIF import joins the page: the frame's "importQif" flow. */
import { registerExtensions } from '../frame/extensions';
import { importQif } from './importFlow';

export function registerQifFlows(): void {
  registerExtensions({ importQif });
}
