"""The night record (.qav.night) as qav(5) lays it out: two slots of 2048 bytes, each with its
sequence number and a CRC-32 at its end, the newer good slot the record. The bench writes last
night's record into every pristine directory, and compares the record a run leaves by what it
says, the moments and the slots' sequence aside (two runs a few seconds apart, or a night that
writes its record more often than another, say the same in other words)."""

import struct
import zlib

SLOT_SIZE = 2048
SLOTS = 2
MAGIC = b"QAVNIGHT"
FORM = 2
FILES_AT = 40
ENTRY_SIZE = 64
STATS_AT = FILES_AT + 16 * ENTRY_SIZE
CRC_AT = SLOT_SIZE - 4
REPLACING, KEPT = 1, 2


def Slot(sequence, night, aged):
    """A slot whose night began at instant `night` (utc, offset) and whose sixteen ad files
    were last aged at the instants `aged`, nothing under way."""
    slot = bytearray(SLOT_SIZE)
    slot[0:8] = MAGIC
    struct.pack_into("<IIQqi", slot, 8, FORM, SLOT_SIZE, sequence, night[0], night[1])
    for i, (utc, offset) in enumerate(aged):
        struct.pack_into("<qiI", slot, FILES_AT + i * ENTRY_SIZE, utc, offset, 0)
    struct.pack_into("<I", slot, CRC_AT, zlib.crc32(bytes(slot[:CRC_AT])))
    return bytes(slot)


def Record(night):
    """The record of a night that aged all sixteen ad files at `night`: both slots hold it, the
    first one newer, as a night makes the file."""
    aged = [night] * 16
    return Slot(2, night, aged) + Slot(1, night, aged)


def Newest(data):
    """The newest good slot of a whole record file; None when it has none."""
    if len(data) != SLOT_SIZE * SLOTS:
        return None
    best = None
    for i in range(SLOTS):
        slot = data[i * SLOT_SIZE:(i + 1) * SLOT_SIZE]
        if slot[:8] != MAGIC or struct.unpack_from("<II", slot, 8) != (FORM, SLOT_SIZE):
            continue
        if struct.unpack_from("<I", slot, CRC_AT)[0] != zlib.crc32(slot[:CRC_AT]):
            continue
        sequence = struct.unpack_from("<Q", slot, 16)[0]
        if best is None or sequence > best[0]:
            best = (sequence, slot)
    return None if best is None else best[1]


def Meaning(data):
    """What a record file says, as bytes fit for a digest: the newest slot with its sequence,
    the night's moment and each file's moment of ageing blanked (a file never aged keeps its
    zero, so a file aged by one run and not the other still differs); the whole file when it
    holds no good slot."""
    slot = Newest(data)
    if slot is None:
        return b"no record: " + data
    slot = bytearray(slot)
    slot[16:36] = bytes(20)
    for i in range(16):
        at = FILES_AT + i * ENTRY_SIZE
        if struct.unpack_from("<q", slot, at)[0] != 0:
            slot[at:at + 12] = b"\xff" * 12
    slot[CRC_AT:] = bytes(4)
    return bytes(slot)
