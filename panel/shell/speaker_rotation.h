#pragma once
// A page whose speaker panel may be turning the virtual speakers. The main
// handler reaches it by this interface (after the page's name says it is a
// speaker shifter) to stop the turning before a profile or the factory
// defaults change the angles under it. UI thread only.
class ISpeakerRotationPage {
public:
    // Stops a running rotation; with `persist` the stopped state is stored
    // too, so the page stays still when it is shown again. The first
    // argument is not used.
    virtual void StopRotation(int ignored, int persist) = 0;

protected:
    ~ISpeakerRotationPage() = default;
};
