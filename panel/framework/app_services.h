#pragma once
// What the device layer and the endpoint handlers ask of the application:
// its folders, the system version, a few settings and the driver instance.
// The application object implements it; until it stands, a test fixture does.
#include <string>

#include "platform/base/windows_types.h"

class IDriverInstance;

enum class ListenInput { MicIn, LineIn, AuxIn };

class IAppServices {
public:
    // Both end with a backslash.
    virtual std::u16string ProgramFolder() const = 0;
    virtual std::u16string AppDataFolder() const = 0;
    virtual BOOL IsVistaOrLater() const = 0;
    virtual BOOL Is64BitSystem() const = 0;
    // The "LastAPOName" setting.
    virtual std::u16string LastAPOName() const = 0;
    // Sets the "AudioDevice" setting.
    virtual void SetAudioDevice(const std::u16string& name) = 0;
    // The "MicInListenToDevice", "LineInListenToDevice", "AuxInListenToDevice" settings.
    virtual int ListenToDevice(ListenInput input) const = 0;
    // The application's driver instance, or none.
    virtual IDriverInstance* DriverInstance() = 0;

protected:
    ~IAppServices() = default;
};

// The application of the calling thread's process; none until one is set.
// Set on the UI thread before any other thread of the process starts.
IAppServices* GetAppServices();
void SetAppServices(IAppServices* services);
// GetAppServices()->DriverInstance(), or none.
IDriverInstance* GetAppDriverInstance();
