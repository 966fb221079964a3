import { createHashHistory } from '@tanstack/react-router';
import { queryClient } from '../lib/queries';
import { createAppRouter } from './appRouter';

// the route lives in the URL fragment; the back end opens the start page by setting it
export const router = createAppRouter(createHashHistory(), queryClient);

declare module '@tanstack/react-router' {
  interface Register {
    router: typeof router;
  }
}
