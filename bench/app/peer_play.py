"""The peer player: a Standard MIDI File played to a JACK MIDI port with mido
and python-rtmidi, as a user of those libraries plays one.

    /usr/bin/python3 peer_play.py SONG.mid PORT     (PORT: client:port)
"""

import sys

import mido


def main():
    song, port = sys.argv[1], sys.argv[2]
    mido.set_backend("mido.backends.rtmidi/UNIX_JACK")
    # A client name would make mido open an unconnected (virtual) port.
    with mido.open_output(port) as output:
        for message in mido.MidiFile(song).play():
            output.send(message)


if __name__ == "__main__":
    main()
