import { invoke } from './core';

/** The application's version ("1.0.0"). */
export function getVersion(): Promise<string> {
  return invoke('plugin:app|version');
}

/** The version of the desktop shell itself. */
export function getShellVersion(): Promise<string> {
  return invoke('plugin:app|shell_version');
}
