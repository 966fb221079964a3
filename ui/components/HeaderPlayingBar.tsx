// The centre of the header while a track is current: cover, times, title and links, seek bar, and the
// repeat and shuffle buttons.
import { Slider } from '@base-ui/react/slider';
import { useLingui } from '@lingui/react';
import type { LinkProps } from '@tanstack/react-router';
import { useState, type PointerEvent } from 'react';
import { useFormattedDuration } from '../hooks/useFormattedDuration';
import { useCurrentTime, usePlayer, usePlayerState } from '../hooks/usePlayerState';
import { DRAG_REGION_PROPS as dragRegion } from '../shell/window';
import type { Track } from '../types/backend';
import Cover from './Cover';
import IconButton from './widgets/IconButton';
import Link from './widgets/Link';
import styles from './Header.module.css';

/** Where the artists text and the album text of a track lead. */
export function trackLinks(track: Track): { artists: LinkProps; album: LinkProps } {
  if (track.is_compilation) {
    const compilations: LinkProps = { to: '/artists/presets/compilations', search: { focused_album: track.album } };
    return { artists: compilations, album: compilations };
  }
  return {
    artists: { to: '/artists/$artistID', params: { artistID: track.album_artist } },
    album: { to: '/artists/$artistID', params: { artistID: track.album_artist }, search: { focused_album: track.album } },
  };
}

export function PlayingBar({ trackPlaying }: { trackPlaying: Track }) {
  const currentTime = useCurrentTime();
  const elapsed = useFormattedDuration(Math.min(trackPlaying.duration, currentTime));
  const total = useFormattedDuration(trackPlaying.duration);
  const links = trackLinks(trackPlaying);

  return (
    <div className={styles.playingBar}>
      <div className={styles.playingBarCover}>
        <Cover track={trackPlaying} noHorizontalBorder iconSize={16} />
      </div>
      <div className={styles.playingBarInfo} {...dragRegion}>
        <div className={styles.playingBarRow}>
          <span className={styles.time}>{elapsed}</span>
          <div className={styles.titleBlock}>
            <div className={styles.title}>{trackPlaying.title}</div>
            <div className={styles.subtitle}>
              <span className={styles.linkHolder}>
                <Link type="normal" inheritColor linkOptions={links.artists}>
                  {trackPlaying.artists.join(', ')}
                </Link>
              </span>
              {'\u00a0\u2014\u00a0'}
              <span className={styles.linkHolder}>
                <Link type="normal" inheritColor linkOptions={links.album}>
                  {trackPlaying.album}
                </Link>
              </span>
            </div>
          </div>
          <span className={styles.time}>{total}</span>
        </div>
        <SeekBar trackPlaying={trackPlaying} />
      </div>
      <div className={styles.modeButtons}>
        <RepeatButton />
        <ShuffleButton />
      </div>
    </div>
  );
}

export function SeekBar({ trackPlaying }: { trackPlaying: Track }) {
  const player = usePlayer();
  const currentTime = useCurrentTime();
  const [hover, setHover] = useState<{ percent: number; time: number } | null>(null);
  const hoverText = useFormattedDuration(hover?.time ?? null);
  const duration = trackPlaying.duration;

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    const percent = ((event.clientX - box.left) / box.width) * 100;
    setHover({ percent, time: (percent * duration) / 100 });
  };

  return (
    <div className={styles.seekBar}>
      <Slider.Root
        className={styles.seekSlider}
        min={0}
        max={duration}
        step={1}
        value={Math.min(currentTime, duration)}
        onValueChange={(value) => player.setCurrentTime(typeof value === 'number' ? value : (value[0] ?? 0))}
      >
        <Slider.Control className={styles.seekControl} onPointerMove={onPointerMove} onPointerLeave={() => setHover(null)}>
          <Slider.Track className={styles.seekTrack}>
            <Slider.Indicator className={styles.seekIndicator} />
            <Slider.Thumb className={styles.seekThumb} />
          </Slider.Track>
        </Slider.Control>
      </Slider.Root>
      {hover && (
        <div className={styles.seekTooltip} style={{ left: `${hover.percent}%` }} role="tooltip">
          {hoverText}
        </div>
      )}
    </div>
  );
}

export function RepeatButton() {
  const { i18n } = useLingui();
  const player = usePlayer();
  const repeat = usePlayerState((state) => state.repeat);
  const pressed = repeat === 'One' ? 'mixed' : repeat === 'All';
  return (
    <IconButton
      label={i18n._({ id: 'BwWIp2', message: 'Repeat' })}
      icon={repeat === 'One' ? 'repeatOne' : 'repeat'}
      iconSize={20}
      isActive={repeat !== 'None'}
      aria-pressed={pressed}
      onClick={() => void player.toggleRepeat()}
    />
  );
}

export function ShuffleButton() {
  const { i18n } = useLingui();
  const player = usePlayer();
  const shuffle = usePlayerState((state) => state.shuffle);
  return (
    <IconButton
      label={i18n._({ id: 'gH5Gbn', message: 'Shuffle' })}
      icon="shuffle"
      iconSize={20}
      isActive={shuffle}
      aria-pressed={shuffle}
      onClick={() => void player.toggleShuffle()}
    />
  );
}
