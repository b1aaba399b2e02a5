#pragma once
// What every element of one controller reaches: the application, the maker
// of controls, and the controller itself (an embed loads through it).
class IKvlController;
class IKvlControlFactory;
class IKvlHost;

struct KvlContext {
    IKvlHost* host = nullptr;
    IKvlControlFactory* factory = nullptr;
    IKvlController* controller = nullptr;
};
