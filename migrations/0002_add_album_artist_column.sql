ALTER TABLE tracks ADD COLUMN album_artist TEXT NOT NULL DEFAULT 'Unknown Artist';
