// Previous, Play/Pause, Next and the volume control of the header.
import { Popover } from '@base-ui/react/popover';
import { Slider } from '@base-ui/react/slider';
import { useLingui } from '@lingui/react';
import { usePlayer, usePlayerState } from '../hooks/usePlayerState';
import IconButton from './widgets/IconButton';
import type { IconName } from './widgets/icons';
import { classNames } from './widgets/classNames';
import styles from './Header.module.css';

/** The slider shows a position p; the audio volume is p ^ 2.5, so the low end is finer. */
export const VOLUME_EXPONENT = 2.5;

export function positionToVolume(position: number): number {
  return position ** VOLUME_EXPONENT;
}

export function volumeToPosition(volume: number): number {
  return volume ** (1 / VOLUME_EXPONENT);
}

export function getVolumeIcon(position: number, muted: boolean): IconName {
  if (muted) return 'volumeMute';
  if (position === 0) return 'volumeOff';
  if (position < 0.33) return 'volumeLow';
  if (position < 0.67) return 'volumeMedium';
  return 'volumeHigh';
}

export function PlayerControls() {
  const { i18n } = useLingui();
  const player = usePlayer();
  const isPaused = usePlayerState((state) => state.isPaused);
  // a rejected step is reported by the player's feedback, not here
  const ignore = () => undefined;
  return (
    <div className={styles.controls}>
      <IconButton
        label={i18n._({ id: 'DHhJ7s', message: 'Previous' })}
        icon="skipBack"
        iconSize={16}
        onClick={() => void player.previous().catch(ignore)}
      />
      <IconButton
        label={isPaused ? i18n._({ id: 'T91vKp', message: 'Play' }) : i18n._({ id: 'IgrLD_', message: 'Pause' })}
        icon={isPaused ? 'play' : 'pause'}
        iconSize={28}
        onClick={() => void player.playPause()}
      />
      <IconButton
        label={i18n._({ id: 'hXzOVo', message: 'Next' })}
        icon="skipForward"
        iconSize={16}
        onClick={() => void player.next().catch(ignore)}
      />
      <VolumeControl />
    </div>
  );
}

export function VolumeControl() {
  const { i18n } = useLingui();
  const player = usePlayer();
  const volume = usePlayerState((state) => state.volume);
  const muted = usePlayerState((state) => state.muted);
  const position = volumeToPosition(volume);
  const label = i18n._({ id: '_cF7Rs', message: 'Volume' });

  const onChange = (value: number | readonly number[]) => {
    const p = typeof value === 'number' ? value : (value[0] ?? 0);
    void player.unmute();
    player.setVolume(positionToVolume(p));
  };

  return (
    <Popover.Root>
      <Popover.Trigger
        openOnHover
        delay={0}
        closeDelay={150}
        render={<IconButton label={label} icon={getVolumeIcon(position, muted)} iconSize={16} xstyle={styles.volumeButton} />}
      />
      <Popover.Portal>
        <Popover.Positioner side="right" sideOffset={8} align="center">
          <Popover.Popup className={styles.volumePopup}>
            <Slider.Root
              className={classNames(styles.volumeSlider, muted && styles.volumeSliderMuted)}
              min={0}
              max={1}
              step={0.01}
              value={position}
              onValueChange={onChange}
              // the slider's keys are its own: they never reach the window's shortcuts
              onKeyDown={(event) => event.stopPropagation()}
            >
              <Slider.Control className={styles.volumeControl}>
                <Slider.Track className={styles.volumeTrack}>
                  <Slider.Indicator className={styles.volumeIndicator} />
                  <Slider.Thumb className={styles.volumeThumb} aria-label={label} data-pellory-action="" />
                </Slider.Track>
              </Slider.Control>
            </Slider.Root>
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}
