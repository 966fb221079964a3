import { invoke } from './core';

export type FileInfo = {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
};

/** File status without following links. Answers only for paths dropped on the window. */
export function lstat(path: string): Promise<FileInfo> {
  return invoke('plugin:fs|lstat', { path });
}
