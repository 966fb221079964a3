import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { makeTestPlayer, renderWithPlayer } from '../hooks/usePlayerState.testing';
import { makeTrack } from '../test/fixtures';
import PlayingIndicator from './PlayingIndicator';

afterEach(cleanup);

const bars = () => screen.queryByTestId('playing-bars');

describe('PlayingIndicator', () => {
  it('shows bars while playing, pause under the pointer, and toggles playback when pressed', async () => {
    const { audio, player } = makeTestPlayer();
    await player.start([makeTrack()], undefined, { type: 'library' });
    await renderWithPlayer(<PlayingIndicator />, player);
    const button = screen.getByRole('button');
    expect(bars()).not.toBeNull();

    fireEvent.pointerEnter(button);
    expect(bars()).toBeNull();
    await act(async () => {
      fireEvent.click(button);
    });
    expect(audio.paused).toBe(true);
    await act(async () => {
      fireEvent.click(button);
    });
    expect(audio.paused).toBe(false);
    expect(bars()).toBeNull();
    fireEvent.pointerLeave(button);
    expect(bars()).not.toBeNull();
  });
});
