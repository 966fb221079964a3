import { invoke } from './core';

/** "linux", "windows" or "macos". */
export function osType(): Promise<string> {
  return invoke('plugin:os|os_type');
}
