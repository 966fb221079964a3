import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ addLibraryFolders: vi.fn(), scan: vi.fn() }));
vi.mock('../stores/LibraryAPI', () => ({ default: api }));

import { addFoldersAndScan } from './GlobalShortcuts';

describe('addFoldersAndScan', () => {
  beforeEach(() => {
    api.addLibraryFolders.mockReset();
    api.scan.mockReset().mockResolvedValue(undefined);
  });

  it.each([
    { saved: true, scans: 1 },
    { saved: false, scans: 0 },
  ])('scans and refreshes only when the folders were saved ($saved)', async ({ saved, scans }) => {
    api.addLibraryFolders.mockResolvedValue(saved);
    const invalidate = vi.fn().mockResolvedValue(undefined);
    await addFoldersAndScan(['/music'], invalidate);
    expect(api.addLibraryFolders).toHaveBeenCalledWith(['/music']);
    expect(api.scan).toHaveBeenCalledTimes(scans);
    expect(invalidate).toHaveBeenCalledTimes(scans);
  });
});
