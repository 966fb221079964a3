// Page boot: logging and the language first, then the provider tree into `#wrap`. Any failure before
// the tree is mounted shows the failure page and still shows the window, so the user never faces an
// invisible process.
import { I18nProvider } from '@lingui/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import ConfigBridge from './lib/ConfigBridge';
import { i18n, loadStartupLanguage } from './lib/i18n';
import { attachConsole } from './lib/logger';
import { queryClient } from './lib/queries';
import { router } from './routes/router';
import { markMounted, showBootFailure } from './bootFailure';

export function App() {
  return (
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <I18nProvider i18n={i18n}>
          <RouterProvider router={router} />
        </I18nProvider>
      </QueryClientProvider>
    </StrictMode>
  );
}

export async function boot(doc: Document = document): Promise<void> {
  try {
    const language = ConfigBridge.getInitial('language');
    const [attached, languageLoaded] = await Promise.allSettled([attachConsole(), loadStartupLanguage(language)]);
    if (attached.status === 'rejected') console.error(attached.reason);
    if (languageLoaded.status === 'rejected') console.error(languageLoaded.reason);

    const wrap = doc.getElementById('wrap');
    if (!wrap) throw new Error('Failed to find root element');
    createRoot(wrap).render(<App />);
    markMounted();
  } catch (err) {
    showBootFailure(err, doc);
  }
}
