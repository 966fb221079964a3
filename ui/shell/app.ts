import { invoke } from './core';

/** The application's version ("1.0.0"). */
export function getVersion(): Promise<string> {
  return invoke('plugin:app|version');
}

export function getName(): Promise<string> {
  return invoke('plugin:app|name');
}

export function getIdentifier(): Promise<string> {
  return invoke('plugin:app|identifier');
}

/** The version of the desktop shell itself. */
export function getShellVersion(): Promise<string> {
  return invoke('plugin:app|shell_version');
}
