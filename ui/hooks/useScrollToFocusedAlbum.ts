import { useEffect } from 'react';

/**
 * Scrolls the block of `album` (found by its `data-track-group`, the URI-component encoding of the
 * name) to the top of the view, at once, after the view rendered; when `album` changes, not when the
 * data do. Nothing happens when the album is absent from the view.
 */
export function useScrollToFocusedAlbum(album: string | undefined): void {
  useEffect(() => {
    if (!album) return;
    const encoded = encodeURIComponent(album);
    const block = [...document.querySelectorAll<HTMLElement>('[data-track-group]')].find(
      (element) => element.getAttribute('data-track-group') === encoded,
    );
    block?.scrollIntoView({ block: 'start', behavior: 'instant' });
  }, [album]);
}
