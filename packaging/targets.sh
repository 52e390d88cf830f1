# shellcheck shell=bash
# Sourced by packaging/make-release, the tests and the benchmark, with
# month_source set to the top of the sources: the machines of
# packaging/targets, the artefacts that a release makes for them, and
# what it is made with.
: "${month_source:?the top of the sources}"

# targets: the lines of packaging/targets without its comments, each
# TARGET TOOLCHAIN DEB EMULATOR NEEDS.
targets() {
	sed -e '/^#/d' -e '/^[[:space:]]*$/d' "$month_source/packaging/targets"
}

# program_package VERSION TARGET: the package of TARGET's program linked
# statically.
program_package() {
	case $2 in
	win*) echo "month-$1-$2.zip" ;;
	*) echo "month-$1-Linux-$2.tar.gz" ;;
	esac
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

# build_depends: every Debian package that a release is made with, each
# followed by the commands run from it, one a line.
build_depends() {
	sed -e '/^#/d' -e '/^[[:space:]]*$/d' "$month_source/packaging/build-depends"
	local needs
	targets | while read -r _ _ _ _ needs; do
		tr ',' '\n' <<<"$needs"
	done | sort -u
}
