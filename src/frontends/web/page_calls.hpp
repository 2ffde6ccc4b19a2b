// SPDX-License-Identifier: GPL-2.0-or-later
// What the page does for the web front end: the functions of library.js, linked in as
// imports of the module.
#pragma once

extern "C" {
// Copies the stored record's text (at most `capacity` - 1 characters and a NUL) into `text`;
// returns its length, or -1 when there is none or the storage cannot be read.
int zemvo_page_storage_read(char* text, int capacity);
// Replaces the stored record's text in one step; 0 when the storage refused it.
int zemvo_page_storage_write(const char* text);
// The speaker's gate opened (1) or closed (0) at `machine_s` seconds of machine time.
void zemvo_page_speaker(double machine_s, int sounding, double tone_hz);
// The recording the page was given to replay, as a NUL-ended text the caller frees; "" when
// there is none.
char* zemvo_page_replay_text();
// What the player knows that recording by (the file's name, or the address as given), as a
// NUL-ended text the caller frees; "" when the page gave none.
char* zemvo_page_replay_name();
// Returns when `ms` have passed, a key has arrived (zemvo_page_wake) or a hidden page is shown
// again; the page runs meanwhile (an Asyncify import).
void zemvo_page_sleep(unsigned ms);
void zemvo_page_wake();
}
