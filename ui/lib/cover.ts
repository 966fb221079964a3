import { convertFileSrc, invoke } from '../shell/core';

/**
 * A track's cover as an address the page can show: the back end's data URL for an embedded picture,
 * the asset URL of a cover file beside the track, or null when there is none.
 */
export async function getCover(path: string): Promise<string | null> {
  const cover = await invoke<string | null>('plugin:cover|get_cover', { path });
  if (cover === null) return null;
  if (cover.startsWith('data:')) return cover;
  return convertFileSrc(cover);
}
