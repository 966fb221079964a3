// The footer: the section navigation and the library status.
import { useLingui } from '@lingui/react';
import { Link } from '@tanstack/react-router';
import { formatDuration } from '../hooks/useFormattedDuration';
import type { CatalogMessage } from '../lib/i18n';
import { useLibraryUIStore } from '../stores/store';
import type { IconName } from './widgets/icons';
import Icon from './widgets/Icon';
import ScanProgressBar from './ScanProgressBar';
import styles from './AppFooter.module.css';

const NAV_ENTRIES: { label: CatalogMessage; to: '/library' | '/artists' | '/playlists' | '/settings'; icon: IconName }[] = [
  { label: { id: 'exYcTF', message: 'Library' }, to: '/library', icon: 'musicalNotes' },
  { label: { id: 'R_7J0Z', message: 'Artists' }, to: '/artists', icon: 'microphone' },
  { label: { id: 'fI-mNw', message: 'Playlists' }, to: '/playlists', icon: 'playlist' },
  { label: { id: 'Tz0i8g', message: 'Settings' }, to: '/settings', icon: 'settings' },
];

export function FooterNav() {
  const { i18n } = useLingui();
  return (
    <nav aria-label={i18n._({ id: 'HRha_x', message: 'Main navigation' })}>
      <ul className={styles.navList}>
        {NAV_ENTRIES.map(({ label, to, icon }) => (
          <li key={to}>
            <Link to={to} className={styles.navEntry} aria-label={i18n._(label)} title={i18n._(label)} draggable={false}>
              <Icon name={icon} size={16} />
            </Link>
          </li>
        ))}
      </ul>
    </nav>
  );
}

export function LibraryStatus() {
  const { i18n } = useLingui();
  const refreshing = useLibraryUIStore((s) => s.refreshing);
  const refresh = useLibraryUIStore((s) => s.refresh);
  const tracksStatus = useLibraryUIStore((s) => s.tracksStatus);

  if (refreshing) {
    if (refresh.total === 0) return <>{i18n._({ id: '5SQjFE', message: 'scanning tracks...' })}</>;
    return (
      <ScanProgressBar
        progress={Math.round((refresh.current / refresh.total) * 100)}
        label={`${refresh.current} / ${refresh.total}`}
      />
    );
  }
  if (tracksStatus) {
    return (
      <>{`${i18n._({ id: 'ya5FP6', message: '{0, plural, one {# track} other {# tracks}}', values: { 0: tracksStatus.count } })}, ${formatDuration(tracksStatus.duration)}`}</>
    );
  }
  return null;
}

export default function AppFooter() {
  const { i18n } = useLingui();
  return (
    <footer className={styles.footer}>
      <div className={styles.navBlock}>
        <FooterNav />
      </div>
      <div className={styles.statusBlock} aria-label={i18n._({ id: 'bSOUu3', message: 'Library status' })} role="group">
        <LibraryStatus />
      </div>
    </footer>
  );
}
