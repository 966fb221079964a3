import type { Config, Track } from './backend';

declare global {
  interface OrvaleBridgeGlobal {
    /** Called by the back end for every event or callback aimed at a page-side handler number. */
    dispatch?: (handler: number, eventJson: string) => void;
    /** Loopback origin (with its per-run token) that serves local audio and cover files. */
    assetBase?: string;
  }

  interface OrvaleMessageHandler {
    postMessage(message: string): Promise<unknown>;
  }

  interface Window {
    __ORVALE__?: OrvaleBridgeGlobal;
    __PELLORY_INITIAL_CONFIG?: Config;
    __PELLORY_PLATFORM?: string;
    __PELLORY_INITIAL_QUEUE?: Track[] | null;
    __PELLORY_STREAM_SERVER_URL?: string;
    __PELLORY_PLAYER?: unknown;
    webkit?: { messageHandlers?: { orvale?: OrvaleMessageHandler } };
  }
}

export {};
