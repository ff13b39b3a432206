import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'happy-dom',
      include: ['tests/**/*.test.ts'],
      // Far above what any test needs: on two busy cores a render can take seconds.
      testTimeout: 60_000,
      hookTimeout: 60_000,
    },
  }),
);
