// The bar across the top of the window: transport and volume, the playing track, and the search field.
// Most of its surface moves the window.
import { Popover } from '@base-ui/react/popover';
import { useLingui } from '@lingui/react';
import { useRef, type ReactNode } from 'react';
import { useCurrentTrack, usePlayerState } from '../hooks/usePlayerState';
import { DRAG_REGION_PROPS as dragRegion } from '../shell/window';
import { PlayerControls } from './HeaderPlayerControls';
import { PlayingBar } from './HeaderPlayingBar';
import QueuePanel from './QueuePanel';
import IconButton from './widgets/IconButton';
import { classNames } from './widgets/classNames';
import styles from './Header.module.css';

type Props = {
  /** The search field of the track views, drawn in the right-hand block. */
  searchField?: ReactNode;
};

export default function AppHeader({ searchField }: Props) {
  const { i18n } = useLingui();
  const trackPlaying = useCurrentTrack();
  const platform = window.__PELLORY_PLATFORM;
  const headerClass = classNames(
    styles.header,
    platform === 'macos' && styles.macos,
    (platform === 'windows' || platform === 'linux') && styles.topBorder,
  );

  return (
    <header className={headerClass} aria-label={i18n._({ id: 'udPwLB', message: 'Header' })} {...dragRegion}>
      <div className={styles.controlsBlock} {...dragRegion}>
        <PlayerControls />
      </div>
      <div className={styles.centreBlock} {...dragRegion}>
        {trackPlaying && (
          <>
            <PlayingBar trackPlaying={trackPlaying} />
            <QueueButton />
          </>
        )}
      </div>
      <div className={styles.searchBlock} {...dragRegion}>
        {searchField}
      </div>
    </header>
  );
}

function QueueButton() {
  const { i18n } = useLingui();
  const wrapper = useRef<HTMLDivElement>(null);
  return (
    <div className={styles.queueButtonWrapper} ref={wrapper}>
      <Popover.Root>
        <Popover.Trigger
          render={<IconButton label={i18n._({ id: 'b24kPi', message: 'Queue' })} icon="list" iconSize={20} {...dragRegion} />}
        />
        <Popover.Portal>
          <Popover.Positioner className={styles.queuePositioner} anchor={wrapper} side="bottom" align="end" alignOffset={-16}>
            <Popover.Popup>
              <QueuePanelOfPlayer />
            </Popover.Popup>
          </Popover.Positioner>
        </Popover.Portal>
      </Popover.Root>
    </div>
  );
}

function QueuePanelOfPlayer() {
  const queue = usePlayerState((state) => state.queue);
  const queueCursor = usePlayerState((state) => state.queueCursor);
  return <QueuePanel queue={queue} queueCursor={queueCursor} />;
}
