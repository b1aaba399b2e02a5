#pragma once
// The Windows sound tools the tray menu offers. Each picks its program by the
// version class and ignores the shell's answer, except that the media player
// falls back to the old player when the new one does not start.
void LaunchMediaPlayer();
void LaunchVolumeControl();
void LaunchSoundControlPanel();
void LaunchSoundRecorder();
