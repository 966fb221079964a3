// The page's one toast manager and its one way of reporting a failure.
import { Toast } from '@base-ui/react/toast';
import * as logger from './logger';

export type ToastType = 'success' | 'info' | 'warning' | 'danger';

export const TOAST_DEFAULT_TIMEOUT = 4000;
export const TOAST_LIMIT = 10;

/**
 * Reachable from anywhere, also outside the component tree. It keeps no list of its own: requests go
 * to the mounted `ToastHost`, and requests made while none is mounted are lost.
 */
export const toastManager = Toast.createToastManager();

/** The text form of a failure: an error object's message, a plain text unchanged, anything else as text. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null) {
    try {
      return JSON.stringify(error);
    } catch {
      // fall through to the plain text form
    }
  }
  return String(error);
}

/**
 * Logs a failure at Error (Warn when `asWarning`) and, unless `silent`, shows it as a danger toast.
 * Never fails.
 */
export function logAndNotify(error: unknown, context?: string | null, asWarning = false, silent = false): void {
  try {
    let message = errorMessage(error);
    if (context != null) message = `${context}: ${message}`;
    if (asWarning) logger.warn(message);
    else logger.error(message);
    if (!silent) toastManager.add({ title: message, type: 'danger' });
  } catch (err) {
    console.error(err);
  }
}
