# shellcheck shell=bash
# Sourced by the test scripts, with their arguments: what they share.
#
# A script's head, the comments at its top, is its usage and the
# register of its cases: its first line is "# NAME ARG... [ARG]...: what
# it does", and a script that has cases gives each on a line of its own,
# "#   CASE  what it checks", the CASE as its `case $case in` names it
# (the docs test checks that they agree).  What it checks may begin with
# "(first)", for the case that the others need run before them, with
# "(each machine)" or "(each .deb)", for one that runs for each machine
# of packaging/targets, or each that has a .deb, or with "(of the
# release)", for one that needs the release that shipped_test makes.
# Sourced, this file takes the script's arguments first, before the
# script touches anything: --help prints the head, --list the cases,
# each followed by first, machine, deb or release where it is so; an
# unknown case, or fewer arguments than the usage names, is refused with
# the usage.  A script that has cases sets `case` to the one it runs,
# for its messages.
unset CDPATH
export LC_ALL=C

# usage_line, script_cases: the script's usage and its cases, from its
# head.
usage_line() {
	sed -n '2s/^# \([^:]*\):.*$/\1/p' "$0"
}
script_cases() {
	script_register | cut -d' ' -f 1
}
script_register() {
	sed -n -e '/^set -euo pipefail$/q' -e 's/^#   \([a-z0-9][a-z0-9+-]*\)  *(first) .*$/\1 first/p' \
		-e 's/^#   \([a-z0-9][a-z0-9+-]*\)  *(each machine) .*$/\1 machine/p' \
		-e 's/^#   \([a-z0-9][a-z0-9+-]*\)  *(each \.deb) .*$/\1 deb/p' \
		-e 's/^#   \([a-z0-9][a-z0-9+-]*\)  *(of the release) .*$/\1 release/p' \
		-e 's/^#   \([a-z0-9][a-z0-9+-]*\)  .*$/\1/p' "$0"
}

# usage_error MESSAGE: tells what is wrong with the arguments, and the
# usage, and stops the script.
usage_error() {
	printf '%s: %s\nusage: %s\n' "${0##*/}" "$1" "$(usage_line)" >&2
	exit 2
}

case ${1:-} in
--help)
	sed -n -e '/^set -euo pipefail$/q' -e '2,$s/^# \{0,1\}//p' "$0"
	exit 0
	;;
--list)
	script_register
	exit 0
	;;
esac
if [ -n "$(script_cases)" ] && ! script_cases | grep -x -F -e "${1:-}" >/dev/null; then
	usage_error "${1:+no such case: $1; }the cases are $(script_cases | paste -sd ' ')"
fi
read -r -a usage_words <<<"$(usage_line)"
required=0
for word in "${usage_words[@]:1}"; do
	[[ $word == \[* ]] || required=$((required + 1))
done
(($# >= required)) || usage_error "too few arguments"
unset usage_words word required

month_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case=${case:-}

# release_program COMMAND ARG...: what the release program answers (its
# COMMANDs are in packaging/release/__main__.py): the one reader of the
# tables of packaging/, for the machines, the artefacts and their names,
# what a release is made with and which package holds a file.
release_program() (
	# As the launchers run it.
	launcher=$month_source/packaging/launcher
	# shellcheck source=packaging/launcher
	source "$launcher" "$@"
)

# fail MESSAGE...: tells what failed, named by the script and its case,
# and stops it.
fail() {
	echo "${0##*/}${case:+ $case}: $*" >&2
	exit 1
}

# fresh_folder FOLDER: makes FOLDER anew, empty, and prints its path.
fresh_folder() {
	rm -rf "$1"
	mkdir -p "$1"
	(cd "$1" && pwd)
}

# What the script leaves is undone when it ends, however it ends: by
# fail, by SIGHUP, SIGINT or SIGTERM (the time limit that
# tests/CMakeLists.txt runs each script under, below CTest's own, which
# kills outright, sends it), or at its end.  Each
# process that it still has in the background is ended, with its process
# group where it has one of its own (in_background), asked first and
# killed after 10 seconds; the gpg-agent of each GNUPGHOME of
# gnupg_homes is ended; and the folders of removed_at_exit are removed,
# $scratch, a folder of the script's own, among them.
scratch=$(mktemp -d)
removed_at_exit=("$scratch") gnupg_homes=()
end_of_script() {
	local status=$? home
	trap - EXIT HUP INT TERM
	end_background
	for home in "${gnupg_homes[@]}"; do
		GNUPGHOME=$home gpgconf --kill all 2>/dev/null || true
	done
	rm -rf "${removed_at_exit[@]}"
	exit "$status"
}
trap end_of_script EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# end_background: ends each job of this shell that is still running,
# with its process group where it has one: asked with SIGTERM, so that
# it may undo what it made, and killed with SIGKILL after 10 seconds.
end_background() {
	local pid tries
	for pid in $(jobs -p); do
		kill -s TERM -- "-$pid" 2>/dev/null || kill -s TERM "$pid" 2>/dev/null || true
	done
	for pid in $(jobs -p); do
		for ((tries = 0; tries < 100; tries++)); do
			kill -0 "$pid" 2>/dev/null || break
			sleep 0.1
		done
		kill -s KILL -- "-$pid" 2>/dev/null || kill -s KILL "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
	done
}

# in_background COMMAND...: starts COMMAND as a job of its own, in a
# process group of its own, where SIGINT is not ignored as in a command
# that a script starts in the background, and sets `started` to its
# process ID, its group's.  It ends with the script, however the script
# ends, unless the script has waited for it.
in_background() {
	set -m
	"$@" &
	# shellcheck disable=SC2034 # for the caller
	started=$!
	set +m
}

# private_gnupg: GNUPGHOME is a folder of the script's own, empty, whose
# gpg-agent ends with the script.
private_gnupg() {
	export GNUPGHOME=$scratch/gnupg
	mkdir -m 700 "$GNUPGHOME"
	gnupg_homes+=("$GNUPGHOME")
}

# source_archive [FOLDER]: the sources file of an archive of the
# script's own, in FOLDER ($scratch/source-archive by default), that
# holds, signed by a key of its own, a stand-in for each Debian source
# package whose sources a release publishes, for make-release's
# --source-archive (tests/source_archive.py): made at the first call.
source_archive() {
	local folder=${1:-$scratch/source-archive} listing
	if [ ! -f "$folder/month.sources" ]; then
		mkdir -p "$folder"
		listing=$(release_program lgpl-sources) || fail "the release program tells no sources under the LGPL"
		# shellcheck disable=SC2046
		signed_archive "$folder" $(cut -d' ' -f 1,2 <<<"$listing" | tr ' ' '=') ||
			fail "no archive of the sources under the LGPL was made in $folder"
	fi
	echo "$folder/month.sources"
}

# signed_archive FOLDER SOURCE=VERSION...: tests/source_archive.py's
# archive of those source packages in FOLDER, signed by a key made in a
# GNUPGHOME of its own, in $scratch, whose path is short enough for
# gpg-agent's socket; the agent ends with it, whatever the archive.
signed_archive() {
	local gnupg status=0
	gnupg=$(mktemp -d "$scratch/gnupg.XXXXXX")
	gnupg_homes+=("$gnupg")
	GNUPGHOME=$gnupg /usr/bin/python3 -I -B "$month_source/tests/source_archive.py" "$@" || status=$?
	GNUPGHOME=$gnupg gpgconf --kill all
	return "$status"
}

# published_sources FOLDER: the files of the Debian source packages that
# the release in FOLDER publishes, one a line: the .dsc of each that
# release_program lgpl-sources names, and the files that it names.
published_sources() {
	local dsc
	release_program lgpl-sources | while read -r _ _ dsc; do
		echo "$dsc"
		sed -n '/^Checksums-Sha256:$/,/^[^ ]/s/^ [0-9a-f]\{64\} [0-9]* //p' "$1/$dsc"
	done | sort -u
}

# release_files FOLDER VERSION: every file that SHA256SUMS lists of the
# release of VERSION in FOLDER, one a line, sorted: those of the release
# program's table, and the Debian sources published beside them.
release_files() {
	{
		release_program files "$2"
		published_sources "$1"
	} | sort
}

# readme_command TEXT: the command of the README's code block that
# follows the line ending with TEXT.
readme_command() {
	sed -n "/$1\$/,/^\`\`\`\$/p" "$month_source/README.md" | sed -n '/^```sh$/{n;p;q}'
}

# release_facts SOURCE: the version of the sources in SOURCE and the time
# of the latest entry of their changelog, in seconds since 1970-01-01
# UTC, as make-release reads them.
release_facts() {
	env -u SOURCE_DATE_EPOCH cmake -P "$1/cmake/modules/month_release.cmake"
}

# own_copy TO: a copy in TO of the sources as they are, the listed files
# alone, from a clone or an unpacked tarball alike, that records no
# origin: sources of the test's own, that it may change.
own_copy() {
	"$month_source/tests/copy-sources" "$month_source" "$1"
	rm -f "$1/packaging/origin"
}

# plain_git ARG...: git, with none of the caller's or the system's
# configuration (no hooks, no signing) and an identity of the tests'.
plain_git() {
	GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=test -c user.email=test@example.org "$@"
}

# own_checkout TO: own_copy, made a git checkout of one commit, with
# none of the caller's configuration of git: for a test that needs a
# checkout, whether its sources are one or not.
own_checkout() {
	own_copy "$1"
	plain_git -C "$1" init -q
	plain_git -C "$1" add -A
	plain_git -C "$1" commit -q -m "The sources as they are"
}

# in_git_checkout FOLDER: FOLDER is the top of a git checkout.
in_git_checkout() {
	[ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$1")" ]
}

# trial_if_uncommitted SOURCE: --trial, where SOURCE is a git checkout
# with changes not committed, which make-release releases only as a
# trial: the tests check the sources as they are.
trial_if_uncommitted() {
	if in_git_checkout "$1" && [ -n "$(git -C "$1" status --porcelain --untracked-files=no)" ]; then
		echo --trial
	fi
}

# The command that runs the command after it in a mount namespace of its
# own, where it may mount what no other process sees (and, but for root,
# in a user namespace where the caller is root, so that it may).
mount_namespace=(unshare --mount)
[ "$(id -u)" = 0 ] || mount_namespace=(unshare --user --map-root-user --mount)

# skip REASON: tells why the case is not run, and ends the script with
# the status that CTest takes for a test skipped (SKIP_RETURN_CODE 77);
# tests/run-all shows REASON at its end.
skip() {
	echo "${0##*/}${case:+ $case}: skipped: $*" >&2
	exit 77
}

# machine_lacks WHAT PROOF: the machine lacks WHAT, which the case needs,
# as PROOF (the command that showed it, and what it said) shows: the case
# is skipped, saying both.  Under CI=true it fails instead: CI's machine
# runs as root and makes namespaces, and there such a skip is a fault.
machine_lacks() {
	[ "${CI:-}" != true ] || fail "not skipped under CI=true, whose machine has what the case needs: the machine lacks $1: $2"
	skip "the machine lacks $1, which the case needs: $2"
}

# needs_command COMMAND PACKAGE: COMMAND is there, or the case fails,
# naming the Debian PACKAGE to install (tools/install-packages does).
needs_command() {
	command -v "$1" >/dev/null || fail "needs $1, not found: install the package $2 (tools/install-packages)"
}

# needs_mount_namespace: the case mounts what it needs in namespaces of its
# own; where the machine makes none (a chroot whose root is no mount
# point, a container that may not make them), it is skipped, saying why.
needs_mount_namespace() {
	local said
	needs_command unshare util-linux
	needs_command mount mount
	said=$("${mount_namespace[@]}" sh -c 'mount -t tmpfs tmpfs "$1"' sh "$scratch" 2>&1) ||
		machine_lacks "a mount namespace" "${mount_namespace[*]} sh -c 'mount -t tmpfs tmpfs $scratch' said: $said"
}

# needs_root: the case needs to run as root; elsewhere it is skipped.
needs_root() {
	[ "$(id -u)" = 0 ] || machine_lacks root "id -u said: $(id -u)"
}

# The system's folders, where make-release finds every command, whatever
# the caller's PATH.
system_folders=/usr/sbin:/usr/bin:/sbin:/bin

# system_command NAME: the system's command NAME, as make-release finds
# it.
system_command() {
	PATH=$system_folders type -P "$1"
}

# programs_in_place FOLDER [unrecorded]: sets in_place to the command that
# runs the command after it where each file of FOLDER takes the place of
# the system's command of its name (an empty file takes one away), in a
# mount namespace of its own, in the same process: "${in_place[@]}"
# COMMAND...  There, dpkg records each one's checksum as that of its
# package's file, as make-release checks it (but with "unrecorded"), so
# that the fakes of the tests stand for the packages' tools.
programs_in_place() {
	local program path real package sums copy digest records mounts=()
	records=$(mktemp -d "$scratch/dpkg.XXXXXX")
	for program in "$1"/*; do
		path=$(system_command "${program##*/}")
		mounts+=("$program" "$path")
		[ -z "${2:-}" ] && [ -s "$program" ] || continue
		real=$(realpath "$path")
		package=$(release_program file-packages "$real" | cut -f 2 | cut -d' ' -f 1)
		sums=$(dpkg-query --control-path "$package" md5sums)
		copy=$records/${sums##*/}
		if [ ! -e "$copy" ]; then
			cp "$sums" "$copy"
			mounts+=("$copy" "$sums")
		fi
		digest=$(md5sum <"$program" | cut -d' ' -f 1)
		awk -v with_usr="${real#/}" -v without_usr="${real#/usr/}" -v digest="$digest" '
			{ name = substr($0, 35) }
			name == with_usr || name == without_usr { $0 = digest "  " name }
			{ print }' "$copy" >"$copy.new"
		mv "$copy.new" "$copy"
	done
	# shellcheck disable=SC2034 # for the caller
	in_place=("${mount_namespace[@]}" bash -c 'while [ "$1" != -- ]; do
			mount --bind "$1" "$2" || exit
			shift 2
		done && shift && exec "$@"' bash "${mounts[@]}" --)
}

# system_copy NAME FOLDER: makes a copy of the system's command NAME in
# FOLDER/bin, which a program that takes its place runs in its stead,
# and prints its path.  CMake finds its modules beside its program, in
# FOLDER/share, which is the system's, and CPack runs the cmake beside
# it, which a copy of cpack has.
system_copy() {
	mkdir -p "$2/bin"
	[ -e "$2/share" ] || ln -s /usr/share "$2/share"
	cp "$(system_command "$1")" "$2/bin/$1"
	[ "$1" != cpack ] || cp "$(system_command cmake)" "$2/bin/cmake"
	echo "$2/bin/$1"
}

# fake_program FOLDER NAME FAKE [VARIABLE=VALUE]...: writes FOLDER/NAME, a
# program that runs the fake tests/fakes/FAKE, which tells what it does,
# with each VARIABLE set to its VALUE: a copy of it, which runs where
# the sources cannot be read (by the user nobody, from a checkout only
# its owner reads).
fake_program() {
	local folder=$1 name=$2 fake=$3 assignment
	shift 3
	{
		echo '#!/bin/sh'
		for assignment; do
			printf '%s=%q\n' "${assignment%%=*}" "${assignment#*=}"
		done
		cat "$month_source/tests/fakes/$fake"
	} >"$folder/$name"
	chmod +x "$folder/$name"
}

# linked_dynamically PROGRAM: an ELF program names its loader.
linked_dynamically() {
	readelf --program-headers "$1" | grep INTERP >/dev/null
}

# dialogue_text NAME: the text of the dialogue that tests/dialogue.txt
# writes for NAME (prompt, 1 to 12, fallback).
dialogue_text() {
	sed -n "s/^$1 //p" "$month_source/tests/dialogue.txt"
}

# dialogue ANSWER [LINE_END]: what the program writes when it answers
# ANSWER, its lines ended by LINE_END (a line feed by default).
dialogue() {
	local end=${2:-$'\n'}
	printf '%s%s%s%s' "$(dialogue_text prompt)" "$end" "$1" "$end"
}

# expect_answer INPUT ANSWER LINE_END COMMAND...: COMMAND, given INPUT,
# answers ANSWER with LINE_END and exits 0.
expect_answer() {
	local input=$1 answer=$2 end=$3 got
	shift 3
	got=$(printf '%s' "$input" | "$@"; echo "status $?")
	[ "$got" = "$(dialogue "$answer" "$end"; echo "status 0")" ] ||
		fail "$* answered $(printf '%q' "$got"), not the dialogue's texts as tests/dialogue.txt writes them"
}

# mapped_files COMMAND...: the files that the process of COMMAND has
# mapped once it has asked for the month, one a line: its program, its
# loader and its libraries, the emulator's included.
mapped_files() (
	local input=$scratch/mapped.in output=$scratch/mapped.out pid writer tries=0
	# Run in a subshell: its job ends with it, however it ends.
	trap end_background EXIT
	rm -f "$input"
	mkfifo "$input"
	"$@" <"$input" >"$output" &
	pid=$!
	exec {writer}>"$input"
	until grep -q month "$output"; do
		((++tries < 300)) || fail "$* asked nothing"
		sleep 0.1
	done
	sed -n 's|^.* \(/.*\)$|\1|p' "/proc/$pid/maps" | sort -u
	exec {writer}>&-
	wait "$pid" || fail "$* failed"
)

# expect_named_in BUILDINFO: each file named on standard input is held by
# packages that BUILDINFO's Installed-Build-Depends name, at the version
# installed; the build machine's architecture is named without it.
expect_named_in() {
	local depends native files file packages package holders
	depends=$(buildinfo_field Installed-Build-Depends "$1")
	native=$(dpkg --print-architecture)
	mapfile -t files
	holders=$(release_program file-packages "${files[@]}")
	while IFS=$'\t' read -r file packages; do
		[ -n "$packages" ] || fail "no package holds $file"
		for package in $packages; do
			package=${package%:"$native"}
			grep -F -x "$package (= $(dpkg-query -W -f='${Version}\n' "$package" | head -n 1))" \
				<<<"$depends" >/dev/null ||
				fail "the buildinfo does not name $package, which holds $file, at its version"
		done
	done <<<"$holders"
}

# expect_listing WHAT ACTUAL WANTED: WHAT holds the files of the listing
# WANTED, as ACTUAL lists them.
expect_listing() {
	[ "$2" = "$3" ] || fail "$1 holds other entries than it should: $(diff <(echo "$3") <(echo "$2") || true)"
}

# expect_refused CAUSE COMMAND...: COMMAND, a make-release or a build,
# refuses, naming CAUSE (an extended regular expression) exactly once,
# builds nothing and makes no $work/out, in the case's folder `work`.
expect_refused() {
	local cause=$1 message
	shift
	if message=$("$@" 2>&1); then
		fail "$cause: $* was not refused"
	fi
	# CMake folds its messages.
	[ "$(tr -s ' \n' '  ' <<<"$message" | grep -o -E -- "$cause" | wc -l)" = 1 ] ||
		fail "$cause: the refusal does not say so, once: $message"
	! grep -q 'make-release: built \|^-- Configuring\|CPack: Create package' <<<"$message" ||
		fail "$cause: built before refusing: $message"
	# shellcheck disable=SC2154 # the case's
	[ ! -e "$work/out" ] || fail "$cause: made $(ls "$work/out")"
}

# buildinfo_field FIELD BUILDINFO: the lines of a field of several lines,
# each without its indent and the comma between entries.
buildinfo_field() {
	sed -n "/^$1:\$/,/^[^ ]/{/^ /p}" "$2" | sed 's/^ //; s/,$//'
}

# expect_page_alignment PROGRAM: each segment of the ELF PROGRAM is
# aligned for the largest page that a kernel of its machine may run with
# (64 KiB on 64-bit ARM and POWER), so that it loads on every such
# kernel; a machine of another name than those of packaging/targets, as
# readelf names them, is a failure, not a pass.
expect_page_alignment() {
	local machine page align segments=0
	machine=$(readelf --file-header "$1" | sed -n 's/^ *Machine: *//p')
	case $machine in
	AArch64 | PowerPC64) page=0x10000 ;;
	"Advanced Micro Devices X86-64" | "Intel 80386" | ARM | "IBM S/390" | RISC-V) page=0x1000 ;;
	*) fail "$1 is for the machine ${machine:-of no name}, whose largest page the test does not know" ;;
	esac
	for align in $(readelf --program-headers --wide "$1" | sed -n 's/^ *LOAD .* //p'); do
		((align >= page)) || fail "$1 ($machine) has a segment aligned for pages of $align bytes, not $page"
		segments=$((segments + 1))
	done
	((segments > 0)) || fail "$1 has no segment to load"
}

# windows_dlls_only PROGRAM OBJDUMP: the Windows PROGRAM imports only DLLs
# that every Windows has: its C++ run time is linked in.
windows_dlls_only() {
	local imports
	imports=$("$2" -p "$1" | sed -n 's/^\tDLL Name: //p')
	[ -n "$imports" ] || fail "$1 imports nothing"
	! grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll|advapi32\.dll|user32\.dll|ws2_32\.dll|ucrtbase\.dll|api-ms-win-[a-z0-9-]*\.dll' \
		<<<"$imports" || fail "$1 needs DLLs that Windows lacks"
}
