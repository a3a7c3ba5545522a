#pragma once
// spandsp's T.31 modem state, for what its interface does not tell: whether the modem is in
// command mode and whether it echoes. Its headers only compile in this order.

// clang-format off
#include <spandsp.h>
#include <spandsp/private/logging.h>
#include <spandsp/private/at_interpreter.h>
#include <spandsp/private/fsk.h>
#include <spandsp/private/modem_connect_tones.h>
#include <spandsp/private/hdlc.h>
#include <spandsp/private/silence_gen.h>
#include <spandsp/private/v17tx.h>
#include <spandsp/private/v17rx.h>
#include <spandsp/private/v27ter_tx.h>
#include <spandsp/private/v27ter_rx.h>
#include <spandsp/private/v29tx.h>
#include <spandsp/private/v29rx.h>
#include <spandsp/private/fax_modems.h>
#include <spandsp/private/t38_core.h>
#include <spandsp/private/t31.h>
// clang-format on
