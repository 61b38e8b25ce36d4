// The phone's agent app as the simulated phone runs it: once its package is installed and its
// activity started ("am start"), it listens on its port (file "agent_port" of the phone, else
// the first agent port) behind adb's forward and answers length-prefixed JSON requests from the phone
// state:
//
//   getversion       the installed agent package's version
//   getapp           the installed packages, in fragments of "agent_page_size" (10), then an
//                    empty frame
//   getstorageinfo   "storage": internal_free/internal_total/external_free/external_total
//   getmedia         the media files of the phone (media_library.h): the rows from "begid" on, at
//                    most "rownum", with the true "total"
//   delfile          removes the listed phone paths (JSON); answers "deleted" and "failed" lists
//   pushfile         appends each chunk (Base64, line breaks allowed) to a hidden file that
//                    becomes /sdcard/Download/<name> with the last chunk
//   pullfile         8-byte total size, 8-byte piece length, the piece from the offset
//   gettopapps       "top_apps" (one package a line) as {"data":[{"package_name":...}]}
//   getthumblst      8-byte count, then id, length and bytes of each thumbnail: thumbs/<id>.jpg of
//                    the phone when present, else made from the file at the same place of "path"
//
// The file "agent_fault" of the phone makes it misbehave: "slow MS" (each reply waits MS),
// "silent" (never answers), "close_mid_reply", "reset_mid_reply", "huge_length" (announces
// 0xA00001 bytes), "split_length" (the length in two segments), "bad_json", "empty_reply".
// Beside it: "agent_delay" = "N MS" makes the N-th reply of each connection wait MS (a late
// answer); "agent_flood" = N makes getapp answer N fragments of one app each; "agent_pull_piece"
// = bytes answers pullfile in pieces of that size.
// Media and transfer switches: "media_fault" holds lines "<command> <fault> [MS]" for getmedia,
// delfile, getthumblst, pushfile and pullfile, with the faults "drop" (never answered), "slow"
// (answered after MS), "negative" (a failed answer: {"result":-1}, for getthumblst an empty
// frame), "broken" (an answer that does not parse, for getthumblst one cut short) and "cut"
// (the command is carried out, then the connection closes halfway through its answer); for
// getmedia also the paging faults "ignores_begid" (every page from the first row on),
// "empty_page" (pages after the first without rows) and "stuck_end" (pages after the first end
// at the id before the one asked for). The line "getapp cut N" cuts the app list's fragment N
// (from 0) halfway and closes the connection.
// "delete_refused" lists phone paths or file names, one a line, that delfile fails to remove;
// "delete_slow" holds lines "<path or name> MS": the answer to a delete of it comes MS late.
// "media_flood" = "ROWS TOTAL [NAME_BYTES]" makes getmedia a list without end: every page has ROWS
// made-up rows from the id asked for on (names of NAME_BYTES letters), and claims TOTAL rows.
#pragma once

#include <vector>

#include "tools/phonesim/phone_state.h"

namespace phonesim {

constexpr char kAgentPackage[] = "com.daskapp.assistant";
// The agent's ports: 12001-12003, or three in a row from $QUIL_AGENT_PORT (as the system reads
// them).
std::vector<int> AgentPorts();

// Marks the agent started on the phone.
void StartAgent(const Phone& phone);
// True when the agent of the phone runs and listens on the port.
bool AgentListensOn(const Phone& phone, int port);
// Serves one forwarded connection until it closes; owns fd.
void ServeAgent(const Phone& phone, int fd);

}  // namespace phonesim
