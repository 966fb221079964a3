import { invoke } from './core';

/** Opens an http(s), mailto or tel address in the system's default handler. */
export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url });
}

/** Shows a file or folder selected in the system's file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke('plugin:opener|reveal_item_in_dir', { paths: [path] });
}
