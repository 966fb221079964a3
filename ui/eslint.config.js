// Lint of the interface's TypeScript. Layout is Prettier's business (prettier.config.js), not ESLint's.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The page's layers, each importing only from those below it:
//
//   main.tsx, boot.tsx, bootFailure.ts   the entry: boot sequence, providers, mount
//   routes/        one view per route, the route tree and the router
//   components/    the frame, header, footer, track list, queue panel and shared widgets
//   hooks/         React hooks over the stores and lib
//   stores/        LibraryAPI, PlaylistsAPI and the UI store
//   lib/, styles/  the bridges to the back end, the player, toasts, i18n, the settings operations,
//                  the themes (one layer: the themes report through lib's toasts, the settings
//                  operations apply the themes)
//   shell/         the shell's script API, the page's one way to the back end
//   types/         the back end's data types
//
// Tests, test helpers (test/, *.testing.tsx, *.testutil.tsx) and the development fake back end (dev/)
// may reach into any layer; nothing of the page imports them, nor the build-time tools of build/.
const relativeInto = (dir) => new RegExp(`^(\\.\\./)+${dir}(/|$)`).source;
const importsOnlyBelow = (...above) => [
  'error',
  {
    patterns: [
      ...above.map((dir) => ({
        regex: relativeInto(dir),
        message: `${dir}/ is a layer above this one (the layers are listed in eslint.config.js).`,
      })),
      {
        regex: relativeInto('(main|boot|bootFailure)'),
        message: 'The entry (main.tsx, boot.tsx, bootFailure.ts) stands above every layer.',
      },
      {
        regex: relativeInto('(test|dev|build)'),
        message: 'Test helpers, the fake back end and the build tools are not part of the page.',
      },
    ],
  },
];
const TESTS = ['**/*.test.ts', '**/*.test.tsx', '**/*.testing.tsx', '**/*.testutil.tsx', 'test/**', 'dev/**'];

export default defineConfig(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['**/*.{ts,tsx,js}'],
    extends: [js.configs.recommended, tseslint.configs.recommendedTypeChecked],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // The two rules of hooks. The plugin's other rules judge code for the React Compiler, which this
      // page is not built with (the track list reads refs while rendering, on purpose, for speed).
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // A parameter a signature needs but the body does not is named with a leading "_".
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      // Functions are marked async for their contract (a throw becomes a rejection, the caller awaits a
      // promise), with or without an await inside.
      '@typescript-eslint/require-await': 'off',
      // The operation objects (SettingsAPI, AppAPI, LibraryAPI, PlaylistsAPI, the bridges) hold no state
      // and never use `this`: handing their methods over as callbacks is how the views use them.
      '@typescript-eslint/unbound-method': 'off',
      // A failure caught and passed on is whatever was thrown: the shell's failures are plain text.
      '@typescript-eslint/prefer-promise-reject-errors': ['error', { allowThrowingUnknown: true }],
      // The router's redirects are thrown, as the router asks.
      '@typescript-eslint/only-throw-error': [
        'error',
        { allow: [{ from: 'package', package: '@tanstack/router-core', name: 'Redirect' }] },
      ],
    },
  },
  {
    // The shell's commands fail with plain text, never an Error object (shell/core.ts says why); the
    // invoke and the tests' stand-ins for the back end throw and reject with that text.
    files: ['shell/core.ts', ...TESTS],
    rules: {
      '@typescript-eslint/only-throw-error': 'off',
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
    },
  },
  { files: ['*.js'], extends: [tseslint.configs.disableTypeChecked] },
  { files: ['routes/**'], ignores: TESTS, rules: { 'no-restricted-imports': importsOnlyBelow() } },
  { files: ['components/**'], ignores: TESTS, rules: { 'no-restricted-imports': importsOnlyBelow('routes') } },
  { files: ['hooks/**'], ignores: TESTS, rules: { 'no-restricted-imports': importsOnlyBelow('routes', 'components') } },
  {
    files: ['stores/**'],
    ignores: TESTS,
    rules: { 'no-restricted-imports': importsOnlyBelow('routes', 'components', 'hooks') },
  },
  {
    files: ['lib/**', 'styles/**'],
    ignores: TESTS,
    rules: { 'no-restricted-imports': importsOnlyBelow('routes', 'components', 'hooks', 'stores') },
  },
  {
    files: ['shell/**', 'types/**'],
    ignores: TESTS,
    rules: { 'no-restricted-imports': importsOnlyBelow('routes', 'components', 'hooks', 'stores', 'lib', 'styles') },
  },
);
