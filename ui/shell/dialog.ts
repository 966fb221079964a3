import { invoke } from './core';

export type OpenDialogOptions = {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
};

/** The file or folder picker. Yields the chosen path(s), or null when the user cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

export type MessageDialogOptions = {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
};

/**
 * A message box. With a cancel label it has two buttons; it yields true when the OK button was pressed
 * and false otherwise.
 */
export function message(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke('plugin:dialog|message', {
    message: text,
    title: options.title ?? null,
    kind: options.kind ?? 'info',
    okButtonLabel: options.okLabel ?? null,
    cancelButtonLabel: options.cancelLabel ?? null,
  });
}
