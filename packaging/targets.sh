# shellcheck shell=bash
# Sourced by packaging/make-release and the scripts that it runs, the
# tests and the benchmark, with month_source set to the top of the
# sources: the machines of packaging/targets, the artefacts that a
# release makes for them, what it is made with and which package holds
# a file.  This is the one reader of packaging/targets:
# tests/CMakeLists.txt asks it too.
: "${month_source:?the top of the sources}"

# targets: the lines of packaging/targets without its comments and
# blank lines, each TARGET TOOLCHAIN DEB EMULATOR CPU NEEDS, one space
# between them.
targets() {
	sed -e '/^#/d' -e '/^[[:space:]]*$/d' -e 's/[[:space:]]\{1,\}/ /g' -e 's/^ //' -e 's/ $//' \
		"$month_source/packaging/targets"
}

# windows_target TARGET: TARGET is a Windows machine, whose program is a
# .exe in a .zip.
windows_target() {
	[[ $1 == win* ]]
}

# program_package VERSION TARGET: the package of TARGET's program linked
# statically.
program_package() {
	if windows_target "$2"; then
		echo "month-$1-$2.zip"
	else
		echo "month-$1-Linux-$2.tar.gz"
	fi
}

# packaged_program TARGET: the program, in TARGET's package unpacked
# without its top folder.
packaged_program() {
	if windows_target "$1"; then
		echo month.exe
	else
		echo bin/month
	fi
}

# release_artefacts VERSION: the name of every artefact of a release,
# the sources first.
release_artefacts() {
	local target deb
	echo "month-$1.tar.gz"
	targets | while read -r target _ deb _; do
		program_package "$1" "$target"
		[ "$deb" = - ] || echo "month_$1_$deb.deb"
	done
}

# release_files VERSION: every file of a release that SHA256SUMS lists:
# the artefacts, then the buildinfo and the SPDX document.
release_files() {
	release_artefacts "$1"
	echo "month-$1.buildinfo"
	echo "month-$1.spdx.json"
}

# multiarch_architectures: the architectures of the libraries of other
# machines that build_depends names (`libstdc++6:arm64` and the like),
# which come through Debian's multiarch, one a line.
multiarch_architectures() {
	build_depends | sed -n 's/^[^: ]*:\([^ ]*\).*$/\1/p' | sort -u
}

# build_depends: every Debian package that a release is made with, each
# followed by the commands run from it, one a line.
build_depends() {
	sed -e '/^#/d' -e '/^[[:space:]]*$/d' "$month_source/packaging/build-depends"
	local needs
	targets | while read -r _ _ _ _ _ needs; do
		tr ',' '\n' <<<"$needs"
	done | sort -u
}

# file_packages FILE...: for each FILE, a line of it and the Debian
# packages that hold it, as dpkg names them (with the architecture,
# where several may be installed), a tab between them and a space
# between the packages (none where none does).  dpkg knows a file by the
# path that its package gives it, which may lie behind a link: where
# /usr is merged, it knows /usr/bin/gzip as /bin/gzip, and a library
# reached through a link as the file that the link leads to.  dpkg is
# asked once for all of them.
file_packages() {
	local file real reals=() names=() listing index=0
	(($#)) || return 0
	for file; do
		real=$(realpath -m "$file")
		reals+=("$real")
		names+=("$file" "${file#/usr}" "/usr$file" "$real" "${real#/usr}")
	done
	listing=$(dpkg-query --search "${names[@]}" 2>/dev/null | sed '/^diversion /d') || true
	for file; do
		real=${reals[index++]}
		printf '%s\t%s\n' "$file" "$(awk -F ': ' -v a="$file" -v b="${file#/usr}" -v c="/usr$file" \
			-v d="$real" -v e="${real#/usr}" '$2 == a || $2 == b || $2 == c || $2 == d || $2 == e {
				n = split($1, held, ", ")
				for (i = 1; i <= n; i++)
					if (!seen[held[i]]++) printf "%s%s", count++ ? " " : "", held[i]
			}' <<<"$listing")"
	done
}
