// The icon set: simple drawings painted in the current text colour.
import type { ReactElement } from 'react';

type Drawing = { viewBox: string; body: ReactElement };

const round = { strokeLinecap: 'round', strokeLinejoin: 'round' } as const;
const S = 'currentColor';

const speaker = <path d="M80 192h64l112-96v320l-112-96H80a16 16 0 0 1-16-16V208a16 16 0 0 1 16-16z" fill={S} />;

export const ICONS = {
  chevronDown: {
    viewBox: '0 0 512 512',
    body: <path d="M112 184l144 144 144-144" fill="none" stroke={S} strokeWidth={48} {...round} />,
  },
  chevronUp: {
    viewBox: '0 0 512 512',
    body: <path d="M112 328l144-144 144 144" fill="none" stroke={S} strokeWidth={48} {...round} />,
  },
  globe: {
    viewBox: '0 0 512 512',
    body: (
      <g fill="none" stroke={S} strokeWidth={32}>
        <circle cx="256" cy="256" r="208" />
        <ellipse cx="256" cy="256" rx="96" ry="208" />
        <path d="M108 136h296M108 376h296M256 48v416M48 256h416" />
      </g>
    ),
  },
  list: {
    viewBox: '0 0 512 512',
    body: (
      <g stroke={S} {...round}>
        <path d="M160 144h288M160 256h288M160 368h288" fill="none" strokeWidth={48} />
        <path d="M80 128h32v32H80zM80 240h32v32H80zM80 352h32v32H80z" fill={S} strokeWidth={32} />
      </g>
    ),
  },
  microphone: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        <rect x="176" y="32" width="160" height="288" rx="80" fill={S} />
        <path
          d="M400 240v16a144 144 0 0 1-288 0v-16M256 400v80M192 480h128"
          fill="none"
          stroke={S}
          strokeWidth={32}
          {...round}
        />
      </g>
    ),
  },
  musicalNotes: {
    viewBox: '0 0 512 512',
    body: <path d="M192 96l256-64v320a64 56 0 1 1-32-48V136l-192 48v232a64 56 0 1 1-32-48z" fill={S} />,
  },
  pause: {
    viewBox: '0 0 512 512',
    body: <path d="M144 64h64v384h-64zM304 64h64v384h-64z" fill={S} />,
  },
  play: {
    viewBox: '0 0 512 512',
    body: <path d="M128 64l320 192-320 192z" fill={S} />,
  },
  playlist: {
    viewBox: '0 0 15 15',
    body: <path d="M7.5 1l1.9 4.1 4.4.5-3.3 3 .9 4.4-3.9-2.2-3.9 2.2.9-4.4-3.3-3 4.4-.5z" fill={S} />,
  },
  plus: {
    viewBox: '0 0 512 512',
    body: <path d="M256 112v288M400 256H112" fill="none" stroke={S} strokeWidth={32} strokeLinecap="round" />,
  },
  repeat: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        <path d="M320 120l48 48-48 48" fill="none" stroke={S} strokeWidth={32} {...round} />
        <path d="M352 168H144a64 64 0 0 0-64 64v16M192 392l-48-48 48-48" fill="none" stroke={S} strokeWidth={32} {...round} />
        <path d="M160 344h208a64 64 0 0 0 64-64v-16" fill="none" stroke={S} strokeWidth={32} {...round} />
      </g>
    ),
  },
  repeatOne: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        <path
          d="M320 120l48 48-48 48M352 168H144a64 64 0 0 0-64 64v16M192 392l-48-48 48-48M160 344h208a64 64 0 0 0 64-64v-16"
          fill="none"
          stroke={S}
          strokeWidth={32}
          {...round}
        />
        <path d="M240 232l24-16h16v96h-24v-64l-16 8z" fill={S} />
      </g>
    ),
  },
  settings: {
    viewBox: '0 0 512 512',
    body: (
      <g fill={S}>
        <rect x="48" y="112" width="416" height="32" rx="16" />
        <rect x="48" y="240" width="416" height="32" rx="16" />
        <rect x="48" y="368" width="416" height="32" rx="16" />
        <circle cx="336" cy="128" r="40" />
        <circle cx="176" cy="256" r="40" />
        <circle cx="320" cy="384" r="40" />
      </g>
    ),
  },
  shuffle: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        <path d="M400 304l48 48-48 48M400 112l48 48-48 48" fill="none" stroke={S} strokeWidth={32} {...round} />
        <path
          d="M64 352h64c96 0 128-192 224-192h80M64 160h64c40 0 68 32 92 72M432 352h-80c-40 0-68-32-92-72"
          fill="none"
          stroke={S}
          strokeWidth={32}
          {...round}
        />
      </g>
    ),
  },
  skipBack: {
    viewBox: '0 0 512 512',
    body: <path d="M112 64h48v384h-48zM432 64v384L176 256z" fill={S} />,
  },
  skipForward: {
    viewBox: '0 0 512 512',
    body: <path d="M80 64l256 192L80 448zM352 64h48v384h-48z" fill={S} />,
  },
  volumeHigh: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        {speaker}
        <path
          d="M320 320c16-20 24-40 24-64s-8-44-24-64M368 368c32-32 48-72 48-112s-16-80-48-112M416 416c44-44 64-100 64-160s-20-116-64-160"
          fill="none"
          stroke={S}
          strokeWidth={32}
          strokeLinecap="round"
        />
      </g>
    ),
  },
  volumeLow: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        {speaker}
        <path d="M320 320c16-20 24-40 24-64s-8-44-24-64" fill="none" stroke={S} strokeWidth={32} strokeLinecap="round" />
      </g>
    ),
  },
  volumeMedium: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        {speaker}
        <path
          d="M320 320c16-20 24-40 24-64s-8-44-24-64M368 368c32-32 48-72 48-112s-16-80-48-112"
          fill="none"
          stroke={S}
          strokeWidth={32}
          strokeLinecap="round"
        />
      </g>
    ),
  },
  volumeMute: {
    viewBox: '0 0 512 512',
    body: (
      <g>
        {speaker}
        <path
          d="M320 320c16-20 24-40 24-64s-8-44-24-64M368 368c32-32 48-72 48-112s-16-80-48-112"
          fill="none"
          stroke={S}
          strokeWidth={32}
          strokeLinecap="round"
        />
        <path d="M64 64l384 384" fill="none" stroke={S} strokeWidth={32} strokeLinecap="round" />
      </g>
    ),
  },
  volumeOff: {
    viewBox: '0 0 512 512',
    body: speaker,
  },
} satisfies Record<string, Drawing>;

export type IconName = keyof typeof ICONS;
