import { invoke } from './core';

export function join(...paths: string[]): Promise<string> {
  return invoke('plugin:path|join', { paths });
}

export function dirname(path: string): Promise<string> {
  return invoke('plugin:path|dirname', { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke('plugin:path|basename', { path, ext: ext ?? null });
}

export function extname(path: string): Promise<string> {
  return invoke('plugin:path|extname', { path });
}

export function normalize(path: string): Promise<string> {
  return invoke('plugin:path|normalize', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke('plugin:path|is_absolute', { path });
}
