import { defineConfig } from 'vite';

// The embedded page is three files: index.html, one module script and one
// style sheet, all served from the program's own origin under a policy that
// forbids inline scripts.
const PREACT_JSX = { runtime: 'automatic', importSource: 'preact' };

export default defineConfig({
  oxc: { jsx: PREACT_JSX },
  // NOTE: the dev server's dependency scan does not read `oxc`; without this it
  // looks for React's JSX runtime.
  optimizeDeps: {
    rolldownOptions: { transform: { jsx: PREACT_JSX } },
  },
  server: {
    port: 1421,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // NOTE: the preload polyfill is an inline script, which the page's
    // content security policy would block; a single entry needs no preloads.
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    // Anything small enough is inlined; the page ships no other files.
    assetsInlineLimit: 100_000,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/style-[hash][extname]',
        codeSplitting: false,
      },
    },
  },
  test: {
    include: ['tests/unit/**/*.test.{js,jsx}'],
    // A hang guard, not a speed target: a loaded machine may be many times
    // slower than the default 5 s allow for.
    testTimeout: 60_000,
  },
});
