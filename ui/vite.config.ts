/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import catalogPlugin from './build/catalogPlugin';

// In `vite` (development) the page runs in a plain browser: this loads a fake back end first.
function devBackend(): Plugin {
  return {
    name: 'orvale-dev-backend',
    apply: 'serve',
    transformIndexHtml: () => [
      { tag: 'script', attrs: { type: 'module', src: '/dev/fakeBackend.ts' }, injectTo: 'head-prepend' },
    ],
  };
}

export default defineConfig({
  plugins: [catalogPlugin(), devBackend()],
  esbuild: { jsx: 'automatic' },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // one stylesheet for the whole page
    cssCodeSplit: false,
    target: 'es2022',
    rollupOptions: {
      onwarn(warning, defaultHandler) {
        // the component kit marks its modules "use client", which means nothing in this page
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        defaultHandler(warning);
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        // the one stylesheet is named after the page, like the entry module
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./test/setup.ts'],
    css: { modules: { classNameStrategy: 'non-scoped' } },
    // jsdom views are slow on a busy machine; a wait here is never a measure of speed.
    testTimeout: 30000,
  },
});
