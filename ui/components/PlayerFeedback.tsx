// Playback beyond the player's own controls: media errors as toasts, a desktop notification when a
// track starts while the window is minimized, and following the playing queue's view.
import { useNavigate } from '@tanstack/react-router';
import { useEffect } from 'react';
import { usePlayer } from '../hooks/usePlayerState';
import ConfigBridge from '../lib/ConfigBridge';
import { getCover } from '../lib/cover';
import { goToQueueOrigin } from '../lib/playerNavigation';
import { logAndNotify, toastManager, type ToastType } from '../lib/toast';
import { sendNotification } from '../shell/notification';
import { isFocused, isMinimized } from '../shell/window';

// Fixed English texts, the same in every interface language.
export const MEDIA_ERROR_TEXTS = {
  aborted: 'The video playback was aborted.',
  corrupt: 'The audio playback was aborted due to a corruption problem.',
  notFound: 'The track file could not be found. It may be due to a file move or an unmounted partition.',
  unknown: 'An unknown error occurred.',
} as const;

export function mediaErrorToast(code: number): { title: string; type: ToastType } {
  switch (code) {
    case 1:
      return { title: MEDIA_ERROR_TEXTS.aborted, type: 'warning' };
    case 3:
      return { title: MEDIA_ERROR_TEXTS.corrupt, type: 'danger' };
    case 4:
      return { title: MEDIA_ERROR_TEXTS.notFound, type: 'danger' };
    default:
      return { title: MEDIA_ERROR_TEXTS.unknown, type: 'danger' };
  }
}

async function askOrReport(question: () => Promise<boolean>): Promise<boolean> {
  try {
    return await question();
  } catch (err) {
    logAndNotify(err);
    return false;
  }
}

export default function PlayerFeedback() {
  const player = usePlayer();
  const navigate = useNavigate();

  useEffect(() => {
    const onError = (error: MediaError) => {
      player.stop();
      toastManager.add(mediaErrorToast(error.code));
    };

    const onPlay = async () => {
      const track = player.getTrack();
      const [notifications, minimized, focused] = await Promise.all([
        ConfigBridge.get('notifications').catch(() => false),
        askOrReport(isMinimized),
        askOrReport(isFocused),
      ]);
      if (!track || !notifications || focused || !minimized) return;
      const cover = await getCover(track.path).catch(() => null);
      await sendNotification({
        title: track.title,
        body: `${track.artists.join(', ')}\n${track.album}`,
        ...(cover ? { icon: cover } : {}),
        silent: true,
      });
    };

    const onEnded = async () => {
      const focused = await isFocused().catch(() => false);
      const follow = await ConfigBridge.get('audio_follow_playing_track');
      if (follow && !focused) goToQueueOrigin(player.getQueueOrigin(), navigate);
    };

    // failures of these two are not reported: they only decide on extra feedback
    const play = () => void onPlay().catch(() => undefined);
    const ended = () => void onEnded().catch(() => undefined);
    player.on('error', onError);
    player.on('play', play);
    player.on('ended', ended);
    return () => {
      player.off('error', onError);
      player.off('play', play);
      player.off('ended', ended);
    };
  }, [player, navigate]);

  return null;
}
