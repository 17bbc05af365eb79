#include "console/KeyDecoder.h"

void ResetKeyDecoder(KeyDecoder& decoder, OutputEncoding encoding) {
    decoder = {};
    decoder.Encoding = encoding;
}

int DecodeByte(KeyDecoder& decoder, uint8_t byte, KeyCode* keys) {
    (void)decoder;
    if (byte == 0x1C) { keys[0] = KeyBreak; return 1; }
    keys[0] = byte;
    return 1;
}

int DecodeTimeout(KeyDecoder& decoder, KeyCode* keys) {
    (void)decoder;
    (void)keys;
    return 0;
}

DecoderWait DecoderWaiting(const KeyDecoder& decoder) {
    return decoder.PendingLength == 0 ? DecoderWait::Idle : DecoderWait::Sequence;
}
