# bash completion for beanpod-cli                          -*- shell-script -*-

_beanpod_cli() {
    local cur prev words cword
    _init_completion || return

    local globals="--config --json --wait -q --quiet -v --verbose --log-file
        --adaptive-pacing --pacing-wait --pacing-limit --max-follows --max-applies
        -h --help --version"

    case $prev in
        --config | --log-file | --import | --from | --save)
            _filedir
            return
            ;;
        --category)
            COMPREPLY=($(compgen -W "家用电器 手机数码 电脑办公 家居家装 个护美妆 服饰鞋包 母婴玩具 生鲜美食 图书音像 钟表奢品 食品饮料 更多惊喜" -- "$cur"))
            return
            ;;
        --type)
            COMPREPLY=($(compgen -W "免费试用 闪电试 30天试用" -- "$cur"))
            return
            ;;
        --job)
            COMPREPLY=($(compgen -W "gifts signin trials" -- "$cur"))
            return
            ;;
        --pacing-wait | --pacing-limit | --max-follows | --max-applies | --start-row | \
            --count | --pause | --price | --only | --user | --days | --max-no-reply)
            return
            ;;
    esac

    # The subcommand words given so far, options and their values left out.
    local i path=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --config | --log-file | --import | --from | --save | --category | --type | \
                --pacing-wait | --pacing-limit | --max-follows | --max-applies | \
                --start-row | --count | --pause | --price | --only | --user | --days | --job | \
                --max-no-reply)
                ((i++))
                ;;
            -*) ;;
            *) path+="${path:+ }${words[i]}" ;;
        esac
    done

    local subcommands="" options=""
    case $path in
        "") subcommands="status login logout gifts signin reports trials history" ;;
        login) subcommands="qr password" ;;
        "login password") options="--user" ;;
        gifts) subcommands="list scan records" ;;
        "gifts list") options="--import --packaged --start-row --all-packages --pause --max-no-reply" ;;
        "gifts scan") options="--from --count --all-packages --pause --max-no-reply" ;;
        "gifts records") subcommands="clear" ;;
        signin) options="--import" ;;
        trials) subcommands="collect apply" ;;
        "trials collect") options="--category --all --type --price --save" ;;
        "trials apply") options="--from --only --pause --random-pause" ;;
        history) options="--days --job" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $globals" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
    fi
} &&
    complete -F _beanpod_cli beanpod-cli
