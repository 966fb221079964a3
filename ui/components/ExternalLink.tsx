import { useCallback, type ReactNode } from 'react';
import { logAndNotify } from '../lib/toast';
import { openUrl, revealItemInDir } from '../shell/opener';
import Link from './widgets/Link';

export type ExternalLinkType = 'url' | 'filedir';

/** The press handler that opens an address, or shows a file's folder, outside the page. */
export function useOpenLink(href: string, type: ExternalLinkType): () => void {
  return useCallback(() => {
    let opening: Promise<void>;
    if (type === 'url') opening = openUrl(href);
    else if (type === 'filedir') opening = revealItemInDir(href);
    else return;
    opening.catch((err) => logAndNotify(err));
  }, [href, type]);
}

export default function ExternalLink({ href, type, children }: { href: string; type: ExternalLinkType; children?: ReactNode }) {
  const open = useOpenLink(href, type);
  return <Link onClick={open}>{children}</Link>;
}
