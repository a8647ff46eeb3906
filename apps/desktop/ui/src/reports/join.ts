/** The reports screen joins the page in place of the placeholder. */
import { h } from 'preact';
import { accountScreens } from '../views/viewTable';
import { ReportsView } from './ReportsView';
import './reports.css';

export function registerReportScreens(): void {
  accountScreens.reports = (ctx) => h(ReportsView, { ctx });
}
