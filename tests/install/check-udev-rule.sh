#!/usr/bin/env bash
# The package's udev rule, read by udev itself: `udevadm verify` where udev has it (systemd 253 and
# later); otherwise `udevadm test`, which reads only the rules folders, run in a mount namespace of
# its own where /etc/udev/rules.d holds this rule alone, so the machine's rules stay as they are.
# Any complaint of udev about the rule fails the check. Exit 77 (skipped) where udevadm is missing
# or no mount namespace may be made.
# Usage: check-udev-rule.sh RULE_FILE
set -euo pipefail

rule=$1
name=$(basename "$rule")
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! command -v udevadm >/dev/null; then
  echo "udevadm is not installed (Debian package udev)"
  exit 77
fi
if udevadm verify --help >/dev/null 2>&1; then
  exec udevadm verify "$rule"
fi

namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "no mount namespace may be made here: ${namespace[*]}"
  exit 77
fi
rules=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-udev-XXXXXX")
trap 'rm -rf "$rules"' EXIT
cp "$rule" "$rules/"
# Any device will do: the rules are read before it is looked at.
report=$("${namespace[@]}" sh -c 'mount --bind "$1" /etc/udev/rules.d && udevadm test "$2"' \
  sh "$rules" /sys/devices/virtual/tty/tty 2>&1) || fail "udevadm test failed: $report"
grep -qF "Reading rules file: /etc/udev/rules.d/$name" <<<"$report" || fail "udev did not read the rule: $report"
if grep -F "/etc/udev/rules.d/$name:" <<<"$report"; then fail "udev complains about $name"; fi
echo "udevadm test read $name without a complaint"
