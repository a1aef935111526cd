update t set a=:2, b=:1 # :9
where c=:10