import { Trans, useLingui } from '@lingui/react';
import type { ReactNode } from 'react';
import { useLibraryUIStore } from '../../stores/store';
import Link from '../widgets/Link';
import { ViewNotice, ViewNoticeSub } from '../widgets/ViewNotice';

type Props = {
  /** The list's data is still being fetched for the first time. */
  isLoading: boolean;
  /** The list that would be shown; only its length is read. */
  tracks: readonly unknown[];
  children?: ReactNode;
};

/** The track list, or the notice that stands in for it: loading, scanning, empty library, no results. */
export default function TracksListFallback({ isLoading, tracks, children }: Props) {
  const { i18n } = useLingui();
  const refreshing = useLibraryUIStore((state) => state.refreshing);
  const search = useLibraryUIStore((state) => state.search);

  if (isLoading) {
    return (
      <ViewNotice>
        <p>{i18n._({ id: '6pG7VP', message: 'Loading library...' })}</p>
      </ViewNotice>
    );
  }
  if (refreshing) {
    return (
      <ViewNotice>
        <p>{i18n._({ id: 'CHkCj6', message: 'Your library is being scanned' })}</p>
        <ViewNoticeSub>{i18n._({ id: '0obEdz', message: 'hold on...' })}</ViewNoticeSub>
      </ViewNotice>
    );
  }
  if (tracks.length === 0 && search === '') {
    return (
      <ViewNotice>
        <p>{i18n._({ id: '_drB75', message: 'There is no music in your library' })}</p>
        <ViewNoticeSub>
          <Trans
            id="oSwP5q"
            message="you can <0>add your music here</0>"
            components={{ 0: <Link linkOptions={{ to: '/settings/library' }} /> }}
          />
        </ViewNoticeSub>
      </ViewNotice>
    );
  }
  if (tracks.length === 0) {
    return (
      <ViewNotice>
        <p>{i18n._({ id: '7XLiUz', message: 'Your search returned no results' })}</p>
      </ViewNotice>
    );
  }
  return <>{children}</>;
}
