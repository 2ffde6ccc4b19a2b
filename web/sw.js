// SPDX-License-Identifier: GPL-2.0-or-later
// The offline copy of the game: one whole build in a cache of its own. The build's version
// and file list are written in below when the site is built, so a new build is a new worker
// and a new cache; the old cache goes once the new one has taken over.
'use strict';

const version = '@ZEMVO_SITE_VERSION@';
const files = [@ZEMVO_SITE_FILES@];
const cacheName = 'zemvo-' + version;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(['./', ...files])));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
    names.filter((name) => name.startsWith('zemvo-') && name !== cacheName)
         .map((name) => caches.delete(name)))).then(() => self.clients.claim()));
});

// The page asks a waiting build to take over when it starts, before the game runs.
self.addEventListener('message', (event) => {
  if (event.data === 'take-over') {
    self.skipWaiting();
  }
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  // Only the game's own files; a score server's answers are always asked of the network,
  // never kept.
  if (event.request.method !== 'GET' || url.origin !== self.location.origin ||
      url.pathname.includes('/api/')) {
    return;
  }
  event.respondWith(caches.open(cacheName).then((cache) =>
    cache.match(event.request, { ignoreSearch: true }).then((hit) => hit || fetch(event.request))));
});
