#pragma once

class QMenu;

// What the main window's views run on a gesture (double-click, Enter, Delete, a button) and the
// pop-up menus they show. The command module implements it; the views never call a command
// directly, so they stay the same as commands are added.
enum class TViewCommand
{
    GroupEdit,
    GroupRemove,
    DeviceEdit,
    DeviceRemove,
    EventNew,
    EventEdit,
    EventRemove,
};

enum class TViewMenu
{
    Group,
    Device,
    Event,
};

class IViewCommands
{
public:
    virtual ~IViewCommands() = default;

    virtual void RunViewCommand(TViewCommand ACommand) = 0;
    // The pop-up menu of a node kind, or nullptr for none.
    virtual QMenu *ViewMenu(TViewMenu AMenu) = 0;
    // A view's selection, the shown page or a record's enabled flag changed: what the commands
    // may do depends on these.
    virtual void ViewStateChanged() = 0;
};
