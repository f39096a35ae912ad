#pragma once
// The polled keyboard: presses counted per key since that key's last query.

namespace plat {

// Virtual-key codes known: Escape 27, digits 48 to 57 ('0' to '9'), letters 65 to 90 ('A' to 'Z').
enum : int { kKeyEscape = 27, kKeyD = 'D', kKeyF = 'F', kKeyS = 'S', kKeyV = 'V' };

// Handles the pending window events first, then gives the presses of vk since its previous
// query and resets them. A key held down counts once, also while windows are closed and opened
// meanwhile: only its real release ends the hold. A close request ends nothing. Unknown codes give 0.
int TakeKeyHits(int vk);
// Handles the pending window events (counting key presses) without querying a key.
void PumpPlatformEvents();
// Tests: forget every counted press.
void ResetKeyHits();

}  // namespace plat
