#!/usr/bin/env python3
"""Writes the editor's local help pages from the table below.

Run from anywhere: python3 doc/make-pages.py
The pages are plain HTML that a QTextBrowser can show: no scripts, no images,
relative links only.
"""

import html
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Palette groups, in the palette's order, with the pages of each group.
GROUPS = [
    ("Inputs and Outputs", ["midi-input", "midi-output", "usb-input", "usb-output",
                            "virtual-input", "virtual-output"]),
    ("Generators", ["cc-lfo", "clock", "cc-table", "cc-rpn-nrpn"]),
    ("Filters", ["filter", "channel-filter", "channel-range-filter", "cc-range-filter",
                 "note-range-filter"]),
    ("Modifiers", ["note-length", "note-repeater", "arpeggiator", "delay", "transpose", "harmonizer",
                   "dispatcher", "note-remap", "channel-remap", "cc-remap", "scale-remap", "micro-scale",
                   "velocity-amp", "equalizer", "sustain", "limiter", "rescale", "transform", "chance",
                   "randomizer"]),
    ("Tempo", ["tempo-divider", "sync-delay", "sync-delay-ms"]),
]

TIME_NOTE = ("Musical times are counted in MIDI clocks, 24 to a quarter note, and chosen from a list of note "
             "values (\"1/16\", \"1/8T\" for a triplet, \"1/4\u2022\" for a dotted value, \"1 bar\" and so on).")


def port_page(kind, direction):
    letters = {"MIDI": "A to D", "USB": "A to D", "Virtual": "A to H"}[kind]
    where = {
        "MIDI": "the DIN MIDI sockets of the device",
        "USB": "the USB MIDI ports the device shows to the computer",
        "Virtual": "the device's internal virtual buses",
    }[kind]
    if direction == "input":
        desc = [f"A {kind} Input starts a pipeline. It takes every message that arrives on one of {where} "
                f"(ports {letters}) and hands it to the next pipe of its row."]
        if kind == "Virtual":
            desc.append("A virtual input receives what a Virtual Output of another pipeline sends to the same "
                        "bus, so one pipeline can feed several others, or split work across rows.")
        params = [("Source", "The port the pipeline listens to. The list shows each port with its name."),
                  ("Name", "\"Edit...\" opens the port names dialog at this port, so you can give it a name "
                           "that says what is plugged in. See <a href=\"port-naming.html\">Port Naming</a>.")]
        tips = ["Several pipelines may start at the same input; each gets its own copy of every message.",
                "Filters placed right after an input keep the rest of the row free of traffic it does not need."]
    else:
        desc = [f"A {kind} Output ends a pipeline. Every message that reaches it leaves through one of {where} "
                f"(ports {letters})."]
        if kind == "Virtual":
            desc.append("What a virtual output sends arrives at every Virtual Input of the same bus. The editor "
                        "marks a pipe that would close a loop of virtual buses; such a pipe does nothing until "
                        "the loop is broken.")
        desc.append("When a parameter change upstream would leave notes sounding, the output sends the "
                    "matching note-offs, so no note is left hanging at the port.")
        params = [("Destination", "The port the messages leave through."),
                  ("Name", "\"Edit...\" opens the port names dialog at this port. See "
                           "<a href=\"port-naming.html\">Port Naming</a>.")]
        tips = ["Several pipelines may end at the same output; their messages are merged."]
    return desc, params, tips


PAGES = {}


def page(slug, title, desc, params, tips):
    PAGES[slug] = (title, desc, params, tips)


for kind, prefix in (("MIDI", "midi"), ("USB", "usb"), ("Virtual", "virtual")):
    for direction in ("input", "output"):
        d, p, t = port_page(kind, direction)
        page(f"{prefix}-{direction}", f"{kind} {direction.capitalize()}", d, p, t)

page("filter", "Message Filter",
     ["Drops messages by their type and lets every other message through unchanged."],
     [("Note On ... Reset", "One check box per message type: \"Note On\", \"Note Off\", \"Channel Pressure\", "
       "\"Control Change\", \"Program Change\", \"Pitch Bend\", \"Poly Aftertouch\", \"Sysex\", "
       "\"MIDI Timecode\", \"Song Position Pointer\", \"Song Select\", \"Tune Request\", \"Clock\", \"Start\", "
       "\"Continue\", \"Stop\", \"Active Sensing\" and \"Reset\". A checked type is filtered out.")],
     ["Filter \"Clock\" and \"Active Sensing\" right after an input to keep a busy clock out of a pipeline "
      "that only plays notes.",
      "A SysEx message is kept or dropped whole.",
      "The pipe's tool tip in the grid lists the types it filters."])

page("channel-filter", "Channel Filter",
     ["Drops channel messages by their MIDI channel. System messages pass through."],
     [("Channel 1 ... Channel 16", "A checked channel is filtered out.")],
     ["When notes are sounding on a channel you switch off, the pipe sends their note-offs, so nothing "
      "hangs."])

page("channel-range-filter", "Channel Range Filter",
     ["Keeps or drops channel messages whose channel lies in one or more ranges."],
     [("Drop in range", "\"Yes\" drops the messages on the listed channels; \"No\" keeps only those and drops "
       "the rest."),
      ("Ranges", "The channels, as single channels and ranges such as 1-4, 10.")],
     ["A range filter with \"Drop in range\" off is a quick way to pass a few channels and silence all "
      "others."])

page("note-range-filter", "Note Range Filter",
     ["Keeps or drops note messages by note number. Other messages pass through."],
     [("Drop in range", "\"Yes\" drops notes inside the ranges; \"No\" keeps only those notes."),
      ("Ranges", "Single notes and ranges of notes, shown as note names or numbers as set in "
       "View, Note Value Display. Up to nine bytes are stored: a single note takes one, a range two.")],
     ["Use two note range filters on two pipelines from the same input to split a keyboard into zones.",
      "When a change of the settings cuts off held notes, the filter sends their note-offs, so nothing "
      "hangs."])

page("cc-range-filter", "CC Range Filter",
     ["Keeps or drops Control Change messages by controller number. Other messages pass through."],
     [("Drop in range", "\"Yes\" drops the controllers inside the ranges; \"No\" keeps only those."),
      ("Ranges", "Single controller numbers and ranges, for example 1, 7, 64-69. Up to nine bytes are "
       "stored: a single number takes one, a range two.")],
     ["Keep only CC 64 (sustain) on a pipeline that drives a piano module, and drop the rest."])

REMAP_ROWS = [("In Low", "The lowest value of the input range."),
              ("In High", "The highest value of the input range."),
              ("Out Low", "The value the lowest input becomes."),
              ("Out High", "The value the highest input becomes.")]
REMAP_NOTE = ("Values inside the input range are spread evenly over the output range; an output range written "
              "the other way round (high to low) turns the values upside down. Messages whose value lies outside "
              "the input range are dropped; other kinds of message pass unchanged.")

page("note-remap", "Note Remap",
     ["Maps a range of note numbers onto another range of note numbers.", REMAP_NOTE],
     REMAP_ROWS,
     ["Out Low and Out High swapped mirror the keyboard.",
      "Notes outside the input range are dropped, so a narrow input range also works as a key zone.",
      "Squeezing 0-127 into a narrow output range keeps a wide controller inside a small instrument's "
      "playable range."])

page("channel-remap", "Channel Remap",
     ["Moves channel messages from a range of channels onto another range of channels (1-16).", REMAP_NOTE],
     REMAP_ROWS,
     ["Set In Low and In High to 1-16 and Out Low and Out High both to 5 to send everything on channel 5."])

page("cc-remap", "CC Remap",
     ["Maps a range of controller numbers onto another range of controller numbers. The controller values "
      "are not changed.", REMAP_NOTE],
     REMAP_ROWS,
     ["In Low = In High = 1 and Out Low = Out High = 11 turns the modulation wheel into expression, and drops "
      "every other controller: run a second pipeline from the same input for the rest."])

page("transpose", "Transpose",
     ["Shifts every note up or down by a number of semitones."],
     [("Semitones", "The shift, from -127 to +127. 12 is one octave up.")],
     ["Notes shifted beyond the MIDI note range are not played.",
      "Changing the shift while notes are held releases them first, so no note hangs."])

page("harmonizer", "Harmonizer",
     ["Turns every note into a chord: each note is played together with up to eight notes at set intervals "
      "from it."],
     [("1st interval ... 8th interval", "The intervals in semitones, -127 to +127. 0 means no interval; an "
       "interval given twice sounds once."),
      ("Play Root Note?", "Whether the played note itself sounds as well."),
      ("Inversion", "Inverts the chord, from -16 to +16: 1 moves its lowest note an octave up, -1 its "
       "highest note an octave down, and so on.")],
     ["Intervals 4 and 7 with the root note make a major triad; 3 and 7 a minor one."])

page("scale-remap", "Scale Remap",
     ["Forces notes into a scale: each of the twelve semitones above the base note is mapped to a chosen "
      "degree, so wrong notes become the nearest right ones."],
     [("Base", "The key of the scale, C to B."),
      ("Transpose C to Base", "On: the degrees count from C and the result is moved up by the base, so "
       "playing in C gives the scale in the chosen key. Off: the degrees count from the base note, and notes "
       "below the base are dropped."),
      ("Preset", "Fills in the twelve degrees from a named scale, such as \"Major\", \"Minor\", "
       "\"Blues Hexatonic\" or \"Whole-Tone\". It reads \"Custom\" when the degrees match no preset."),
      ("I ... VII", "The twelve degrees, each with the degree it is played as.")],
     ["Pick a preset, then adjust single degrees; the preset name turns to \"Custom\".",
      "When two keys map onto the same note, that note sounds once and ends with the last key released."])

page("micro-scale", "Micro Scale",
     ["Plays notes in a microtuning kept on the device. Every note gets a channel of its own and a pitch "
      "bend that moves it to its exact pitch, so the receiving instrument must follow pitch bend per channel "
      "(MPE style or one voice per channel)."],
     [("Scale", "The device's microtuning slot to use. Slots are edited with Device, Microtunings."),
      ("Pitch Bend Depth", "The pitch bend range of the receiving instrument, 1 to 63 semitones. It must "
       "match the instrument's own setting."),
      ("Base Note", "The note at which the tuning starts."),
      ("Base Frequency", "The frequency of the base note, in Hz."),
      ("Auto Frequency", "\"Set\" fills in the equal-tempered frequency of the base note (A4 = 440 Hz)."),
      ("Always Send Pitch Bend", "Send a pitch bend before every note, even when the channel is already "
       "bent right."),
      ("Use Ch 1 ... Use Ch 16", "The channels the notes may be spread over.")],
     ["Give the pipe as many channels as you want voices."])

page("velocity-amp", "Velocity Amp",
     ["Scales the velocity of every note."],
     [("Amplification", "The gain in percent: 100% keeps velocities, 50% halves them, 200% doubles them. "
       "Results are kept in the MIDI range.")],
     ["A new Velocity Amp starts at 150%, handy for a keyboard that plays too softly.",
      "At low settings soft notes can reach velocity 0, which instruments take as a note-off; put a Limiter "
      "after it to keep a minimum velocity."])

KIND_ROWS = [("Kind", "What the pipe works on: \"Note Velocity\", \"Control Change\", \"Poly Aftertouch\" "
              "or \"Channel Pressure\"."),
             ("Any Id?", "When on, every note, controller or channel is affected; the Id row then reads "
              "\"N/A\"."),
             ("Id", "The one note, controller number or channel to work on when Any Id? is off.")]

page("limiter", "Limiter",
     ["Clamps one value of a message into a window: values below the minimum become the minimum, values "
      "above the maximum become the maximum."],
     [KIND_ROWS[0], ("Minimum", "The lowest value let out."), ("Maximum", "The highest value let out."),
      KIND_ROWS[1], KIND_ROWS[2]],
     ["A minimum velocity of 20 keeps soft notes audible."])

page("rescale", "Rescale",
     ["Maps one value of a message from an input range onto an output range, like a remap for values."],
     [KIND_ROWS[0], ("In Low", "The lowest input value."), ("In High", "The highest input value."),
      ("Out Low", "What the lowest input becomes."), ("Out High", "What the highest input becomes."),
      KIND_ROWS[1], KIND_ROWS[2]],
     ["Out Low higher than Out High inverts the value, for example to turn a pedal round.",
      "Values outside the input range are treated as its nearest end; nothing is dropped."])

page("equalizer", "Equalizer",
     ["Applies a smooth gain curve drawn through three bands (low, medium, high) to one value of a message. "
      "The curve is shown in the preview under the parameters."],
     [("Low", "Gain at the low end, 0% to 200%."), ("Medium", "Gain in the middle, 0% to 200%."),
      ("High", "Gain at the high end, 0% to 200%."),
      ("Kind", "What is shaped: \"Velocity (Note #)\" changes velocity by note number, "
       "\"Velocity (itself)\" by the velocity itself, or \"Control Change\", \"Poly Aftertouch\", "
       "\"Channel Pressure\" or \"Pitch Bend\"."),
      ("Any Id? / Any Channel?", "Work on every controller, note or channel."),
      ("Id / Channel", "The one controller, note or channel to work on.")],
     ["With \"Velocity (Note #)\", a lower High band tames a harsh top octave."])

page("randomizer", "Randomizer",
     ["Shifts one value of every message by a random amount, for a more human feel."],
     [("Parameter", "What is randomized: \"Velocity\", \"Pitch (cents)\" (by pitch bend), "
       "\"Pitch (semitones)\", \"Pitch (octaves)\" or \"CC Value\"."),
      ("Positive", "The largest upward shift."), ("Negative", "The largest downward shift."),
      ("CC", "The controller to randomize when Parameter is \"CC Value\".")],
     ["Small velocity ranges (+5 -5) liven up programmed parts without making them sloppy.",
      "Note-offs follow their shifted notes, so nothing hangs."])

page("transform", "Transform",
     ["Turns one kind of message into another. A message that matches the chosen type, channel and value "
      "ranges is replaced by, or sent together with, a new message whose channel and data come from fixed "
      "arguments or from the incoming message. Messages that do not match pass unchanged.",
      "Many row names follow the message types, so they change when What or Into changes."],
     [("Mode", "\"Replace\" sends only the new message; \"Insert Before\" and \"Insert After\" send both; "
       "\"Drop\" just removes matching messages."),
      ("What", "The type of message to match."),
      ("Into", "The type of message to make."),
      ("Set Channel to", "Where the new message's channel comes from."),
      ("Set ... to", "Where each data byte of the new message comes from: Arg 1, Arg 2, Ch. Arg, a data "
       "byte of the incoming message, or the incoming channel."),
      ("Argument 1, Argument 2, Channel Argument", "Fixed values to use as sources."),
      ("Prioritize Real-Time", "Applies when Into is Start, Continue or Stop: treat the new message as real-time."),
      ("Work with Channel / Work with Any Channel", "Match one channel, or all."),
      ("Work with ... in Range Low / High, Use ...", "The value ranges to match and whether messages "
       "inside or outside them are taken.")],
     ["A new Transform sends a CC 3 after each note-on with the note's velocity as its value.",
      "Mode \"Drop\" with What \"Clock\" removes the clock from a pipeline."])

page("sustain", "Sustain",
     ["A sustain pedal inside the pipeline: while the pedal is on, the note-offs of held notes are kept back "
      "and sent when it is released. The pedal is a parameter, not CC 64: switch it from the editor or "
      "through a <a href=\"midi-mappings.html\">MIDI mapping</a>."],
     [("Pedal On", "The pedal state."),
      ("Mode", "\"All\" holds every released note; \"Chord\" also lets go of the held notes when a new "
       "note is played while no key is down; \"Sostenuto\" holds only the notes down when the pedal went down; "
       "\"Semi Sostenuto\" does the same, but playing a held note again frees it.")],
     ["Map CC 64 to Pedal On to use a real pedal, and tick Drop in the mapping if the instrument should not "
      "see CC 64 as well."])

page("note-length", "Note Length",
     ["Gives every note a fixed length, whatever the player does. In its Note Off mode the note is played "
      "only when the key is released, with a velocity that fades the longer the key was held."],
     [("Length", "The note length: a note value when Sync is on, else milliseconds."),
      ("Gate", "The share of the length the note really sounds, 0% to 200%."),
      ("Trigger", "\"Note On\" plays at the key press; \"Note Off\" at the release."),
      ("Sync", "Follow the MIDI clock passing through the pipe. " + TIME_NOTE),
      ("Decay", "In Note Off mode, how long a held key takes to fade the velocity to nothing, in ms.")],
     ["Short synced lengths turn held pads into rhythmic stabs.",
      "Sync needs MIDI clock in the pipeline, for example from a Clock pipe."])

REPEAT_ROWS = [
    ("Time Division", "How often the notes repeat. " + TIME_NOTE),
    ("Note Length", "The length of each repeat: a note value when Quantize Note Ends is on, else "
     "milliseconds."),
    ("Quantize Note Ends", "End the repeats on the clock grid instead of after a time."),
    ("Swing", "Delays every second step, 50% (straight) to 90%."),
    ("Accent", "Velocity of every second note as a share of the first, 0% to 200%."),
]

page("note-repeater", "Note Repeater",
     ["Repeats the held notes on every step of a clock-synchronised grid, with swing, accent and a note "
      "length. It runs on the MIDI clock that passes through it."],
     REPEAT_ROWS,
     ["Put a Clock pipe (or a clock from an input) ahead of the repeater, or it has nothing to follow."])

page("arpeggiator", "Arpeggiator",
     ["Plays the held notes one at a time in a chosen order, over an octave range, in time with the MIDI "
      "clock that passes through it."],
     REPEAT_ROWS + [
         ("Type", "The order: \"Up\", \"Down\", \"Up and Down\", \"Chords\", \"Random\", \"Entirely Up then "
          "Down\" and more."),
         ("Octave Range", "How many octaves up (positive) or down (negative) the pattern spans, -7 to +7."),
         ("Repetitions", "How many times each note is played before the next, 1 to 16."),
         ("Retrigger Octave", "Start again from the first octave when a new note is played.")],
     ["Like the note repeater, the arpeggiator needs MIDI clock in its pipeline."])

page("delay", "Delay",
     ["Repeats every note as a line of echoes: after each delay time the note sounds again, its velocity "
      "scaled by the feedback and its pitch moved by the pitch shift, until the repetitions run out or the "
      "velocity fades to nothing. With Infinite and Overdub it works as a note looper."],
     [("Delay Time", "The time between echoes: a note value when Sync is on, else milliseconds."),
      ("Note Length", "The length of the echoes when Fixed Length is on."),
      ("Repetitions", "The number of echoes, 0 to 255."),
      ("Feedback", "The velocity of each echo as a share of the one before, 0% to 200%."),
      ("Dry/Wet", "The balance between the played note and its echoes. At 50% both sound at full strength; "
       "below, the echoes get softer; above, the played note does."),
      ("Infinite", "Repeat for ever, ignoring Repetitions."),
      ("Sync", "Follow the MIDI clock passing through the pipe. " + TIME_NOTE),
      ("Fixed Length", "Give all echoes the Note Length instead of the played length."),
      ("Overdub", "On: every note played starts its own line of echoes on top of those already running. "
       "Off: playing a note again takes over that note's running line."),
      ("Pitch Shift", "Semitones added to each echo, -64 to +63.")],
     ["Pitch Shift 12 with a few repetitions makes rising octave echoes.",
      "Sync needs MIDI clock in the pipeline."])

page("chance", "Chance",
     ["Lets each note, or each chord, through with a given probability. Timed Chance can in addition mute "
      "whole stretches of time. The note-offs of dropped notes are dropped with them."],
     [("Granularity", "\"Per Note\" decides for each note, \"Per Chord\" for each chord."),
      ("Chance", "The probability that a note or chord is played, 0% to 100%."),
      ("Timed Chance", "The probability that a whole Period is played; 100% switches this off."),
      ("Period", "The length of one timed stretch: a note value when Sync is on, else milliseconds."),
      ("Sync", "Count the Period in MIDI clocks."),
      ("Use Velocity", "Use each note's velocity as its chance instead of the Chance value.")],
     ["Chance 80% on a hi-hat line makes it breathe without losing the groove."])

page("dispatcher", "Dispatcher",
     ["Spreads the notes of its input over a set of channels, one sounding note per channel, so a "
      "polyphonic part can drive several monophonic instruments or voices."],
     [("Use Ch 1 ... Use Ch 16", "The channels notes may be sent to."),
      ("Algorithm", "How a channel is chosen: \"Round Robin\", \"Random\", \"Ping Pong\", or, for whole "
       "chords, \"Chord\", \"Chord Asc.\" and \"Chord Desc.\", which wait a moment to collect the chord and "
       "then send its notes sorted."),
      ("Surplus Ch", "Where a note goes when every channel is busy; 0 (\"Reuse oldest\") steals the "
       "oldest note's channel."),
      ("Chord Grace Period", "How long the chord algorithms wait for the rest of a chord, in ms.")],
     ["Four monophonic synths on channels 1-4 become one four-voice polysynth with Round Robin."])

page("cc-lfo", "CC LFO",
     ["A low-frequency oscillator that sends a controller whose value follows a waveform. At the start of a "
      "pipeline it is a source; inside a pipeline it is a modifier that adds the waveform to an incoming "
      "controller and can restart on notes or follow the MIDI clock.",
      "Rows that do not apply to the chosen waveform read \"N/A\". The preview under the parameters draws "
      "the wave."],
     [("Started", "Whether the LFO runs."),
      ("CC", "The controller it sends."),
      ("Resolution", "How often a new value is sent: 8, 16, 64 or 128 times a second."),
      ("Rate", "The speed in Hz, or a note value when Sync to BPM is on."),
      ("Phase", "Where in the cycle the wave starts, in degrees."),
      ("Depth", "The size of the swing."),
      ("Waveform", "\"Saw Up\", \"Saw Down\", \"Sine\", \"Square\", \"PWM\", \"Triangle\", \"Noise\" or "
       "\"Sample & Hold\"."),
      ("Duty Cycle", "For PWM and Sample & Hold: the share of the cycle spent high."),
      ("Output Enabled", "Whether values are sent."),
      ("Mode (modifier)", "\"Free Running\" sends on its own; \"Active Mod.\" and \"Passive Mod.\" modulate "
       "the incoming controller, the passive mode sending only when a value arrives."),
      ("Retrigger (modifier)", "Restart the wave \"On Note\" or \"On Chord\"."),
      ("Sync to BPM (modifier)", "Lock the rate to the MIDI clock passing through."),
      ("Retrigger / Start on SysCommon (modifier)", "Follow Start, Continue and Stop messages."),
      ("Manual Retrigger", "\"Retrigger\" restarts the wave now."),
      ("One Shot", "Run one cycle only, then stop."),
      ("14-Bit", "Send 14-bit values.")],
     ["Map a knob to Depth to fade the effect in while playing.",
      "A synced LFO needs MIDI clock in its pipeline."])

page("clock", "Clock",
     ["Generates MIDI clock at a set tempo, with start, continue and stop, tap tempo and nudges. At the start "
      "of a pipeline it is a source; inside a pipeline it passes everything through and adds its clock."],
     [("BPM", "The tempo, 0.1 to 300 BPM."),
      ("Started", "Whether the clock runs."),
      ("Manual Start / Continue / Stop", "Send Start, Continue or Stop now."),
      ("Measure Duration", "Beats in a bar, 1 to 32; tap tempo waits for this many taps before starting."),
      ("Beat Duration", "The note value of one beat: 1, 2, 4, 8 or 16."),
      ("Tap Tempo", "\"Tap...\" sets the tempo from the time between taps (needs a connected device)."),
      ("Nudge Up / Nudge Down", "Hold to run 10% faster or slower for a moment, to line up with a band.")],
     ["Map a pad to Tap Tempo and two more to the nudges for live use.",
      "Follow the clock with a Tempo Divider to drive a second device at half speed."])

page("cc-table", "CC Table",
     ["A bank of eight controllers with a live value each. It sends control changes whenever a value "
      "changes, from the editor or through MIDI mappings, and passes incoming messages through."],
     [("Channel", "The channel of the controllers sent."),
      ("Mode", "With several mappings on one value: \"Takeover\" lets a new controller take over only when it "
       "crosses the current value, so nothing jumps; \"Immediate\" takes every value at once."),
      ("1st CC Id ... 8th CC Id", "The controller number of each slot."),
      ("CC n Value", "The live value of each slot (needs a connected device).")],
     ["Map two knobs to the same value in Takeover mode to hand control from one to the other smoothly."])

page("cc-rpn-nrpn", "CC, RPN and NRPN",
     ["Keep one controller, RPN or NRPN value per channel, 7-bit or 14-bit, limited to a range, and send only "
      "what changed. RPN and NRPN values are sent as a parameter selection followed by data entry. At the "
      "start of a pipeline the value is set from the editor or by MIDI mappings; inside a pipeline the pipe "
      "also takes matching incoming messages, limits them and sends them on."],
     [("Param MSB / Param LSB (CC MSB / CC LSB)", "The parameter number, or the two controllers of a CC."),
      ("Param 14bit", "The same number as one 14-bit value."),
      ("Use Incoming Ch.", "Send on the channel of the incoming message."),
      ("Channel", "The channel to send on otherwise."),
      ("Min / Max", "The range the value is limited to."),
      ("Value Coarse CC / Value Fine CC", "Ordinary controllers that set the value, when enabled."),
      ("Update On", "Which incoming data entry parts update the value: \"MSB and LSB\", \"MSB\" or "
       "\"LSB\"."),
      ("Always Emit ...", "Send the parameter selection, both MSB and LSB, or the closing message every time."),
      ("Resolution", "\"7-bit MSB\", \"7-bit LSB\" or \"14-bit\"."),
      ("Selected Ch. / Ch. n Value", "The live values per channel (coarse, fine and 14-bit), which you can "
       "set while a device is connected.")],
     ["Use an NRPN pipe with a 14-bit knob for smooth filter sweeps on synths that accept NRPN."])

page("tempo-divider", "Tempo Divider",
     ["Lets through one MIDI clock in every n, so whatever follows runs slower. Other messages pass "
      "unchanged; a Start resets the count."],
     [("Divide by", "n, 1 to 65535. 2 halves the tempo.")],
     ["Use it to run an arpeggiator at half the tempo of the rest of the rig."])

page("sync-delay", "Sync Delay",
     ["Shifts the clock by whole MIDI clock pulses: a positive value holds pulses back after Start, a "
      "negative one adds extra pulses at once. Other messages pass unchanged."],
     [("Delay by", "The shift in clock pulses, -24 (a quarter note early) and up.")],
     ["Nudge a slow-responding drum machine into time with a few pulses."])

page("sync-delay-ms", "Sync Shift (ms)",
     ["Delays clock and transport messages (Start, Continue, Stop and the like) by a time in milliseconds. "
      "Notes and other messages pass at once."],
     [("Delay by", "The delay, 0 to 1000 ms, in steps of 0.32 ms.")],
     ["Make up for a device that reacts late by delaying the clock to everything else."])


TOPICS = {
    "insert-preview": ("Insert Preview", [
        "Before pipelines from a file, a device preset or a shared patch are appended or inserted, they are "
        "shown in the insert preview. Edit them here as in the main window, with their own undo; the edited "
        "preset does not change until you press OK.",
        "The status line under the grid counts pipes, mappings and comment bytes against the room left in the "
        "edited preset. OK is enabled only when everything fits; remove excess pipes or unmap excess mappings "
        "first. Nothing can be inserted while the device is in bootloader mode.",
        "\"Show port names as in:\" switches the grid between the names of the main preset and those of the "
        "previewed one. \"Merge Names...\" brings the two sets of port names together; when they differ "
        "OK asks for the merge. See <a href=\"port-naming.html\">Port Naming</a>."]),
    "inserting-from-loomhall": ("Inserting from Loomhall", [
        "The Loomhall dock browses patches shared by other users. Search by text, filter by tags, and select a "
        "patch to read its description.",
        "Drag a patch onto the grid, or download it, to open it in the "
        "<a href=\"insert-preview.html\">insert preview</a>, where you can check and edit it before it goes "
        "into your preset."]),
    "midi-monitor": ("MIDI Monitor", [
        "The MIDI Monitor lists what the device reports: incoming MIDI and what the pipes of the selected pipe's "
        "pipeline made of it. Select a pipe in the grid to watch it.",
        "\"BPM:\" shows the tempo of the clock passing through the device. \"Clear\" empties the list. "
        "\"Settings...\" offers the raw display (numbers instead of decoded text), \"Incoming Filters...\" "
        "and \"Outgoing Filters...\", which hide chosen message types and channels, and \"Export as CSV...\".",
        "Tip: filter out Clock and Active Sensing to keep the list readable."]),
    "port-naming": ("Port Naming", [
        "Every port side has a name in three layers: the factory name (\"FROM A\", \"TO H\" and so on), the "
        "device default name stored on the device, and the preset name that travels with the preset. A port "
        "shows the preset name when set, else the device default, else the factory name.",
        "Names are upper case and at most 32 bytes. In the port names dialog, grey text shows what a port "
        "would be called without the layer you edit; pink marks names used twice.",
        "When pipelines come from another preset, the merge dialog puts both sets of names side by side and "
        "lets you keep the current name, take the incoming one or type a new one for each port."]),
    "midi-mappings": ("MIDI Mappings", [
        "A mapping binds incoming MIDI (a CC, a note on, or a note on and its note off, on one input port and "
        "channel) to a pipe parameter, so knobs and pads can change parameters while you play.",
        "In the Map column of the properties pane, the left button starts MIDI learn (send a Note or CC to any "
        "input port of the device) or removes a mapping; the right button adds or edits a mapping by hand.",
        "Modes: \"Scale\" spreads 0-127 over Low to High; \"Toggle\" switches between Low and High on each "
        "press; \"Clip\" limits the value to the range; \"Slice\" reacts only to values inside the range. "
        "Low above High inverts the control. \"Drop:\" keeps the mapped message from going on into the "
        "pipelines.",
        "Mapping a switch to the Bypass row turns a pipe on and off from a pedal."]),
}


def write(name, title, body):
    text = ("<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + html.escape(title) + "</title>\n</head>\n"
            "<body>\n<h2>" + html.escape(title) + "</h2>\n" + body +
            "<hr>\n<p><a href=\"quick-links.html\">Pipes</a> | <a href=\"index.html\">Contents</a></p>\n"
            "</body>\n</html>\n")
    with open(os.path.join(HERE, name + ".html"), "w", encoding="utf-8") as f:
        f.write(text)


def pipe_body(desc, params, tips):
    out = "".join("<p>" + d + "</p>\n" for d in desc)
    out += "<h3>Parameters</h3>\n<p><i>Bypass</i>: passes every message on unchanged while on.</p>\n<dl>\n"
    for name, what in params:
        out += "<dt><b>" + html.escape(name) + "</b></dt>\n<dd>" + what + "</dd>\n"
    out += "</dl>\n<h3>Tips</h3>\n<ul>\n" + "".join("<li>" + t + "</li>\n" for t in tips) + "</ul>\n"
    return out


def quick_links():
    out = "<p>Select a pipe in the grid to see its page here. Every pipe type, grouped as in the palette:</p>\n"
    for group, slugs in GROUPS:
        out += "<h3>" + html.escape(group) + "</h3>\n<ul>\n"
        for s in slugs:
            out += "<li><a href=\"" + s + ".html\">" + html.escape(PAGES[s][0]) + "</a></li>\n"
        out += "</ul>\n"
    return out


def index():
    out = ("<p>Velmora runs pipelines: chains of small MIDI-processing pipes from an input port to an output "
           "port. Drag pipes from the palette into the grid, select one to edit its parameters in the "
           "properties pane, and the device follows every edit.</p>\n<ul>\n"
           "<li><a href=\"quick-links.html\">Pipes</a></li>\n")
    for slug, (title, _) in TOPICS.items():
        out += "<li><a href=\"" + slug + ".html\">" + html.escape(title) + "</a></li>\n"
    return out + "</ul>\n"


def main():
    listed = [s for _, slugs in GROUPS for s in slugs]
    assert sorted(listed) == sorted(PAGES), set(listed) ^ set(PAGES)
    for slug, (title, desc, params, tips) in PAGES.items():
        write(slug, title, pipe_body(desc, params, tips))
    for slug, (title, paras) in TOPICS.items():
        write(slug, title, "".join("<p>" + p + "</p>\n" for p in paras))
    write("quick-links", "Pipes", quick_links())
    write("index", "Velmora Editor Help", index())


if __name__ == "__main__":
    main()
