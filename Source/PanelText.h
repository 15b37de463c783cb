#pragma once

// What a product's panel says: its title in the header and the help texts of its own
// controls (the kit's switches, knobs and meters carry their own). Each product declares
// its texts beside its processor; the panel (Source/PluginEditor) is the same for all.
struct PanelText
{
    const char* title;           // the product's name as the header shows it, in lower case
    const char* sensitivityHelp; // the sensitivity slider: what the plug-in does with what it finds
    const char* listenHelp;      // the Listen switch
    const char* resetHelp;       // the Reset count button
};
